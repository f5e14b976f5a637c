/*
 * Translates between key names and hook codes through two hashes filled together, once, on the
 * first lookup. Names are stored upper-cased for codeForName and in their display spelling for
 * nameForCode.
 */
#include "KeyCodes.h"

#include <QHash>

namespace tv::keys {
namespace {

struct Table {
    QHash<QString, quint16> byUpperName;
    QHash<quint16, QString> byCode;

    void add(const QString& name, quint16 code) {
        // LeftShift is found as "LEFTSHIFT", while 0xA010 gives back "LeftShift"; a name from
        // nameForCode must be upper-cased before it goes into codeForName.
        byUpperName.insert(name.toUpper(), code);
        byCode.insert(code, name);
    }

    Table() {
        // Relies on consecutive codes: i = 4 adds "F5" as 0x70 + 4 = 0x74.
        for (int i = 0; i < 12; ++i) add(QStringLiteral("F%1").arg(i + 1), quint16(F1 + i));
        for (int i = 0; i < 26; ++i) add(QString(QChar(u'A' + i)), quint16(A + i));
        for (int i = 0; i < 10; ++i) add(QString(QChar(u'0' + i)), quint16(Digit0 + i));
        add(QStringLiteral("Backspace"), Backspace);
        add(QStringLiteral("Tab"), Tab);
        add(QStringLiteral("Enter"), Enter);
        add(QStringLiteral("Escape"), Escape);
        add(QStringLiteral("Space"), Space);
        add(QStringLiteral("LeftShift"), LeftShift);
        add(QStringLiteral("RightShift"), RightShift);
        add(QStringLiteral("LeftControl"), LeftControl);
        add(QStringLiteral("RightControl"), RightControl);
        add(QStringLiteral("LeftAlt"), LeftAlt);
        add(QStringLiteral("RightAlt"), RightAlt);
        add(QStringLiteral("LeftMeta"), LeftMeta);
        add(QStringLiteral("RightMeta"), RightMeta);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

quint16 codeForName(const QString& upperCaseName) {
    return table().byUpperName.value(upperCaseName, Undefined);
}

QString nameForCode(quint16 code) {
    return table().byCode.value(code);
}

}  // namespace tv::keys
