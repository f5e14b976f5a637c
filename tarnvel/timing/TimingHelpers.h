#pragma once
// Small helpers of the timing engine.

#include <QString>

#include <functional>

namespace tv::timing {

// A stored sound value as a file path: a value that names an existing file is used as
// it is; any other value is a built-in sound's name.
QString resolveSound(const QString& value);

// Whether issue tracking runs (the problem report registers its test here; without
// one it never runs).
bool issueTrackingActive();
void setIssueTrackingProbe(std::function<bool()> probe);

}  // namespace tv::timing
