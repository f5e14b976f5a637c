/*
 * Keeps one process-wide table from window name to opener, which openWindow searches before it
 * hands the arguments and the result handler to the stored function.
 */
#include "controls/WindowRegistry.h"

#include "base/Log.h"

#include <QHash>

namespace tv::windows {
namespace {
QHash<QString, WindowOpener>& openers() {
    static QHash<QString, WindowOpener> table;
    return table;
}
}  // namespace

void registerWindow(const QString& name, WindowOpener opener) { openers().insert(name, std::move(opener)); }

void clearWindows() { openers().clear(); }

bool isRegistered(const QString& name) { return openers().contains(name); }

bool openWindow(const QString& name, const QVariantList& args, ResultHandler done) {
    const auto it = openers().constFind(name);
    // An empty opener is refused like an absent name, since calling an empty std::function throws.
    if (it == openers().constEnd() || !*it) {
        Log::Information(QStringLiteral("Window %1 is not available in this build").arg(name));
        return false;
    }
    (*it)(args, std::move(done));
    return true;
}

}  // namespace tv::windows
