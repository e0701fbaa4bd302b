#pragma once
// What the screens hand over to the desktop: web links (the help link, the privacy policy)
// and the desktop's location settings.

#include <string>

namespace kestrovan {

/// The desktop's handlers. Whatever they do with a request is theirs: the screens do not
/// observe the outcome. Main thread.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    /// Opens `url` with the desktop's handler for its scheme.
    virtual void openURL(const std::string& url) = 0;

    /// Whether this desktop has location settings that can be shown (false: the link to
    /// them cannot be formed).
    virtual bool hasLocationSettings() const = 0;

    /// Shows the desktop's location settings; does nothing when there are none.
    virtual void openLocationSettings() = 0;
};

}  // namespace kestrovan
