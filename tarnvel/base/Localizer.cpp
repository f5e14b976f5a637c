/*
 * Answers lookups of interface texts from one key-to-text table that is not changed once
 * published. LoadLanguage fills a new table, swaps it in under the mutex and then emits
 * PropertyChanged, on which the texts bound by bindText look themselves up again. Item takes the
 * table pointer under the same mutex, so lookups may run on other threads during a load.
 */
#include "Localizer.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QVariant>
#include <stdexcept>

Localizer& Localizer::Instance() {
    // The static's initialiser runs once even when several threads ask first together. Without an
    // application object yet, the instance stays with the thread that created it.
    static Localizer* instance = [] {
        auto* l = new Localizer();  // lives for the whole process
        // Owned by the UI thread even when first asked for elsewhere.
        if (auto* app = QCoreApplication::instance()) l->moveToThread(app->thread());
        return l;
    }();
    return *instance;
}

QString Localizer::TablePath(const QString& code) {
    return QStringLiteral(":/Assets/i18n/") + code + QStringLiteral(".json");
}

bool Localizer::LoadLanguage(const QString& code) {
    // Recorded before the checks: after a failed load Item still searches the old table, but a
    // missing key is shown with the new code.
    setLanguage(code);
    // Codes are plain names such as "en-US"; anything with a path separator has no table.
    if (code.isEmpty() || code.contains(QLatin1Char('/')) || code.contains(QLatin1Char('\\')))
        return false;
    QFile file(TablePath(code));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);

    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("language table " + code.toStdString() + " is not a JSON object: " +
                                 err.errorString().toStdString());
    // Filled apart from m_table, so a throw on a bad entry leaves the current texts in place.
    auto table = std::make_shared<Table>();
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (!it.value().isString())
            throw std::runtime_error("language table " + code.toStdString() + ": value of " +
                                     it.key().toStdString() + " is not a text");
        table->insert(it.key(), it.value().toString());
    }
    {
        // The lock must end before Invalidate: a slot run directly calls Item, which takes this
        // non-recursive mutex again and would hang.
        QMutexLocker lock(&m_mutex);
        m_table = std::move(table);
    }
    Invalidate();
    return true;
}

QString Localizer::LoadLanguageOrDefault(const QString& code) {
    QString problem;
    try {
        if (LoadLanguage(code)) return code;
        problem = QStringLiteral("no table for this language");
    } catch (const std::exception& ex) {
        problem = QString::fromUtf8(ex.what());
    }
    const QString fallback = QString::fromLatin1(DefaultLanguage);
    Log::Warning(QStringLiteral("Language \"") + code + QStringLiteral("\" cannot be used (") + problem +
                 QStringLiteral("); using ") + fallback);
    // Outside the try, so a broken en-US table throws to the caller.
    LoadLanguage(fallback);
    return fallback;
}

QString Localizer::Item(const QString& key) const {
    std::shared_ptr<const Table> table;
    QString language;
    {
        QMutexLocker lock(&m_mutex);
        // Copying the pointer keeps this table alive for the search below even if a load replaces
        // m_table meanwhile.
        table = m_table;
        language = m_language;
    }
    if (table) {
        const auto it = table->constFind(key);
        if (it != table->constEnd()) {
            QString text = it.value();
            text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            return text;
        }
    }
    return language + QLatin1Char(':') + key;
}

QString Localizer::Language() const {
    QMutexLocker lock(&m_mutex);
    return m_language;
}

void Localizer::setLanguage(const QString& code) {
    QMutexLocker lock(&m_mutex);
    m_language = code;
}

void Localizer::Invalidate() {
    emit PropertyChanged(QStringLiteral("Item"));
    emit PropertyChanged(QStringLiteral("Item[]"));
}

namespace tv {

void bindText(QObject* owner, const QString& key, std::function<void(const QString&)> apply) {
    if (!owner || !apply) return;
    apply(Localizer::Instance()[key]);
    // With owner as context object, its destruction ends the connection, and a change raised on
    // another thread is delivered in the owner's thread. Acting on "Item[]" alone gives one update
    // for the two signals of Invalidate.
    QObject::connect(&Localizer::Instance(), &Localizer::PropertyChanged, owner,
                     [key, apply = std::move(apply)](const QString& name) {
                         if (name == QLatin1String("Item[]")) apply(Localizer::Instance()[key]);
                     });
}

void bindText(QObject* target, const char* property, const QString& key, const QString& context) {
    if (!target || !property) return;
    const QString lookup = context.isEmpty() ? key : context + QLatin1Char('/') + key;
    // Copied, as the binding can outlive the caller's pointer.
    const QByteArray prop(property);
    bindText(target, lookup, [target, prop](const QString& text) { target->setProperty(prop.constData(), text); });
}

}  // namespace tv
