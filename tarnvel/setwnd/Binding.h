#pragma once
// Binds the settings window's controls to the running settings.
//
// Two-way bindings write a control's edits into a setting at once and show every change
// of the setting, whoever made it: the setting's change name (nested records raise their
// own names, "Enabled", "Width") is taken to the UI thread (queued when it was raised on
// another thread, as remote commands do) and the control is refreshed with its signals
// blocked, so showing a value never writes it back. One-way bindings only show.
// Every bound control carries a BindingLink child naming its setting's path, which tests
// walk to check each binding both ways.

#include "settings/Config.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class NumberUD;
class QAbstractButton;
class QComboBox;
class QSlider;
class QWidget;
class TimePickerControl;

namespace tv {

// One bound value: its path ("MWConfig.Prompt1.Enabled"), the change names that mean it
// may have changed, and how to read and write it.
struct BindingSource {
    QString path;
    QStringList names;
    std::function<QVariant()> get;
    std::function<void(const QVariant&)> set;
};

// A setting of Config itself: bindingSource(&Config::Timing_Down, &Config::setTiming_Down, ...).
template <typename T, typename A>
BindingSource configSource(Config* config, const char* name, T (Config::*get)() const, void (Config::*set)(A)) {
    return {QStringLiteral("MWConfig.") + QLatin1String(name), {QLatin1String(name)},
            [config, get] { return QVariant::fromValue((config->*get)()); },
            [config, set](const QVariant& v) { (config->*set)(v.value<std::decay_t<A>>()); }};
}

// A setting of a nested record reached through `record` (e.g. Config::Prompt1), refreshed on
// its own name and on the record's name (the record itself may be replaced).
template <typename R, typename T, typename A>
BindingSource nestedSource(Config* config, const char* recordName, std::shared_ptr<R> (Config::*record)() const,
                           const char* name, T (R::*get)() const, void (R::*set)(A)) {
    return {QStringLiteral("MWConfig.%1.%2").arg(QLatin1String(recordName), QLatin1String(name)),
            {QLatin1String(name), QLatin1String(recordName)},
            [config, record, get] { return QVariant::fromValue(((config->*record)().get()->*get)()); },
            [config, record, set](const QVariant& v) { ((config->*record)().get()->*set)(v.value<std::decay_t<A>>()); }};
}

// The same, by key: the stored name, getter and setter come from the settings table.
BindingSource configSource(Config* config, Config::Key key);
BindingSource nestedSource(Config* config, Config::Key record, PromptSettings::Key key);
BindingSource nestedSource(Config* config, Config::Key record, WindowRect::Key key);

// A setting's change name.
inline QString nameOf(Config::Key key) { return QString::fromLatin1(Config::storedName(key)); }
inline QString nameOf(PromptSettings::Key key) { return QString::fromLatin1(PromptSettings::storedName(key)); }
inline QString nameOf(TimingFilesCfg::Key key) { return QString::fromLatin1(TimingFilesCfg::storedName(key)); }

// The child of a bound control that names and reaches its source.
class BindingLink : public QObject {
    Q_OBJECT
public:
    BindingLink(QObject* control, BindingSource source, std::function<void(const QVariant&)> show, bool twoWay);
    const QString& path() const { return m_source.path; }
    bool twoWay() const { return m_twoWay; }
    QVariant read() const { return m_source.get(); }
    // Writes an edit of the control into the source.
    void write(const QVariant& value);
    // Shows the source's value in the control, with the control's signals blocked.
    void refresh();
    static BindingLink* of(QObject* control);
    static QList<BindingLink*> all(QObject* root);

private:
    BindingSource m_source;
    std::function<void(const QVariant&)> m_show;
    bool m_twoWay;
};

class SettingsBinder {
public:
    explicit SettingsBinder(Config* config) : m_config(config) {}
    Config* config() const { return m_config; }

    void checked(QAbstractButton* box, BindingSource source);
    void value(NumberUD* field, BindingSource source);
    void seconds(TimePickerControl* picker, BindingSource source);
    void value(QSlider* slider, BindingSource source);
    // The selected index; an index the list lacks shows no selection and stays stored.
    void index(QComboBox* list, BindingSource source);
    // The selected entry's text, through optional converters; a value the list lacks shows
    // no selection and stays stored.
    void text(QComboBox* list, BindingSource source, std::function<QVariant(const QVariant&)> convert = {},
              std::function<QVariant(const QVariant&)> convertBack = {});
    // A radio button of an enumeration pair: checked while the source equals `parameter`;
    // checking it writes `parameter`, unchecking writes nothing.
    void radio(QAbstractButton* button, BindingSource source, const QVariant& parameter);

    // The same, bound to a setting of Config by its key.
    void checked(QAbstractButton* box, Config::Key key) { checked(box, configSource(m_config, key)); }
    void value(NumberUD* field, Config::Key key) { value(field, configSource(m_config, key)); }
    void seconds(TimePickerControl* picker, Config::Key key) { seconds(picker, configSource(m_config, key)); }
    void value(QSlider* slider, Config::Key key) { value(slider, configSource(m_config, key)); }
    void index(QComboBox* list, Config::Key key) { index(list, configSource(m_config, key)); }
    void text(QComboBox* list, Config::Key key, std::function<QVariant(const QVariant&)> convert = {},
              std::function<QVariant(const QVariant&)> convertBack = {}) {
        text(list, configSource(m_config, key), std::move(convert), std::move(convertBack));
    }

    // One way: runs `apply` now and after every change named in `names`, on the UI thread.
    void oneWay(QObject* owner, const QStringList& names, std::function<void()> apply);
    void enabled(QWidget* widget, const QStringList& names, std::function<bool()> isEnabled);

    // Replaces a list's entries without selecting or writing anything, then shows its
    // binding's value again.
    static void fill(QComboBox* list, const QStringList& entries);

private:
    BindingLink* attach(QObject* control, BindingSource source, std::function<void(const QVariant&)> show, bool twoWay);
    void follow(QObject* owner, const QStringList& names, std::function<void()> apply);
    Config* m_config;
};

}  // namespace tv
