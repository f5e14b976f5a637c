/*
 * Turns a caught exception into text, using typeid for its dynamic type and the C++ ABI demangler
 * for a readable name.
 */
#include "ExceptionText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace tv {

QString exceptionTypeName(const std::exception& ex) {
    const char* mangled = typeid(ex).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    // The demangler's buffer comes from malloc; free also accepts the null of a failed call.
    std::free(demangled);
    return name;
}

QString exceptionFullText(const std::exception& ex) {
    return exceptionTypeName(ex) + QStringLiteral(": ") + QString::fromUtf8(ex.what());
}

}  // namespace tv
