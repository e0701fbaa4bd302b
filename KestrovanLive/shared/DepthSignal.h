#pragma once
// The depth-relief sample of the face-tracking camera engine.

namespace kestrovan {

/// Whether the tracked face shows real depth relief. Built by the face-tracking engine
/// (the landmark engine has no depth and offers none); read-only.
class DepthSignal {
public:
    DepthSignal(bool ok, float relief) : ok_(ok), relief_(relief) {}

    /// The face shows real depth relief.
    bool ok() const { return ok_; }
    /// Largest depth relief of the face mesh since the last presentation-attack reset, in metres.
    float relief() const { return relief_; }

private:
    bool ok_;
    float relief_;
};

}  // namespace kestrovan
