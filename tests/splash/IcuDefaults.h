#pragma once
// Pins ICU's process-wide default time zone and locale for one test and puts the previous
// ones back afterwards, so the expected texts do not depend on the machine.

#include <memory>
#include <unicode/locid.h>
#include <unicode/timezone.h>

class IcuDefaults {
  public:
    explicit IcuDefaults(const char* zone = "UTC", const char* locale = "en_US")
        : zone_(icu::TimeZone::createDefault()), locale_(icu::Locale::getDefault()) {
        set(zone, locale);
    }
    ~IcuDefaults() {
        icu::TimeZone::adoptDefault(zone_.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
    }
    IcuDefaults(const IcuDefaults&) = delete;
    IcuDefaults& operator=(const IcuDefaults&) = delete;

    static void set(const char* zone, const char* locale) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
    }

  private:
    std::unique_ptr<icu::TimeZone> zone_;
    icu::Locale locale_;
};
