#pragma once
// Texts of a caught failure for log lines.

#include <QString>

#include <exception>

namespace tv {

// The failure's type name, readable (e.g. "std::runtime_error").
QString exceptionTypeName(const std::exception& ex);
// Type name and message: "std::runtime_error: message".
QString exceptionFullText(const std::exception& ex);

}  // namespace tv
