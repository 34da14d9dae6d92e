#include "Places.h"

// Placeholder until the sidebar favourites land.
void addNookdirToPlaces(const std::string&) {}
void removeNookdirFromPlaces(const std::string&) {}
