#pragma once
// The synced folder as a favourite of the file manager's sidebar, with the product's folder
// icon. Both report nothing: failures end the affected step quietly.

#include <string>

void addNookdirToPlaces(const std::string& folderPath);
void removeNookdirFromPlaces(const std::string& folderPath);
