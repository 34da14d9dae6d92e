#pragma once
// What one line from the event stream asks of the agent.

#include <string>
#include <string_view>
#include <variant>

namespace menulet::protocol {

namespace message {
struct ShowText {
    std::string text;
    bool operator==(const ShowText&) const = default;
};
struct UpdateAvailable {
    bool operator==(const UpdateAvailable&) const = default;
};
struct NookdirOffer {
    bool offered;
    bool operator==(const NookdirOffer&) const = default;
};
struct Ignored {
    bool operator==(const Ignored&) const = default;
};
} // namespace message

using ServiceMessage = std::variant<message::ShowText, message::UpdateAvailable,
                                    message::NookdirOffer, message::Ignored>;

// line: one line without its line feed (valid UTF-8).
ServiceMessage classify(std::string_view line);

inline constexpr std::string_view updateOfferText =
    "New update available for Skelvane Dede! To apply this update click here.";

} // namespace menulet::protocol
