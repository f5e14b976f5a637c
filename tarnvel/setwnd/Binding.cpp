/*
 * Turns a settings key into a BindingSource and ties that source to a control through a
 * BindingLink child. Table macros expand into switches that pick the stored name, getter and
 * setter for a key. Each two-way binder calls attach, which shows the current value and then
 * subscribes to the config's change signal, and afterwards connects the control's edit signal to
 * the link's write. The config pointer is captured raw in the sources, so it has to outlive the
 * controls bound to it.
 */
#include "setwnd/Binding.h"

#include "base/Ui.h"
#include "controls/NumberUD.h"
#include "controls/TimePickerControl.h"
#include "settings/Config.h"
#include "setwnd/Converters.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>

#include <stdexcept>

namespace tv {

namespace {

template <typename T>
constexpr bool isPlainValue = !std::is_same_v<Slot<T>, T>;  // records and the list are not bound as a whole

template <typename T, typename G, typename S>
BindingSource plainSource(Config* config, const char* name, G get, S set) {
    // The choice has to be made at compile time: the table calls this for each row, and the
    // discarded branch is not instantiated for record types. Their empty source has no getter, and
    // BindingLink::refresh calls the getter unchecked, so a record's fields are bound through
    // nestedSource instead.
    if constexpr (isPlainValue<T>)
        return configSource(config, name, get, set);
    else
        return {};
}

// The getter of the record that `key` names, when that record is an R.
template <typename R>
std::shared_ptr<R> (Config::*recordGetter(Config::Key key))() const {
// &Config::name has another type in each row, so the comparison is made at compile time and just
// the rows whose T is a shared_ptr to R return their getter. The other rows break out of the
// switch to the throw.
#define TV_BIND_RECORD(name, stored, T, def, chk, copy, access) \
    case Config::Key::name:                                     \
        if constexpr (std::is_same_v<T, std::shared_ptr<R>>)    \
            return &Config::name;                               \
        else                                                    \
            break;
    switch (key) { TV_CONFIG_SETTINGS(TV_BIND_RECORD) }
#undef TV_BIND_RECORD
    // Reached for a plain value's key or another kind of record, such as a prompt's key asked for
    // as a WindowRect. It throws while the source is being built, before a link exists.
    throw std::invalid_argument("not a record of this kind");
}

}  // namespace

BindingSource configSource(Config* config, Config::Key key) {
#define TV_BIND_CONFIG(name, stored, T, def, chk, copy, access) \
    case Config::Key::name:                                     \
        return plainSource<T>(config, stored, &Config::name, &Config::set##name);
    switch (key) { TV_CONFIG_SETTINGS(TV_BIND_CONFIG) }
#undef TV_BIND_CONFIG
    return {};
}

// Record is the alias each overload declares before using this. The change name carries no record,
// so "Enabled" raised by one prompt also refreshes controls bound to another prompt's "Enabled";
// that costs a re-read and changes nothing.
#define TV_BIND_NESTED(name, stored, T, def, chk, copy, access) \
    case Record::Key::name:                                     \
        return nestedSource(config, Config::storedName(record), recordGetter<Record>(record), stored, &Record::name, &Record::set##name);

BindingSource nestedSource(Config* config, Config::Key record, PromptSettings::Key key) {
    using Record = PromptSettings;
    switch (key) { TV_PROMPT_SETTINGS(TV_BIND_NESTED) }
    return {};
}

BindingSource nestedSource(Config* config, Config::Key record, WindowRect::Key key) {
    using Record = WindowRect;
    switch (key) { TV_RECT_SETTINGS(TV_BIND_NESTED) }
    return {};
}
#undef TV_BIND_NESTED

BindingLink::BindingLink(QObject* control, BindingSource source, std::function<void(const QVariant&)> show, bool twoWay)
    : QObject(control), m_source(std::move(source)), m_show(std::move(show)), m_twoWay(twoWay) {
    // of() and all() search by this object name, so the three strings must stay equal. As a child
    // of the control, the link is deleted with it.
    setObjectName(QStringLiteral("tvBinding"));
    control->setProperty("tvBinding", m_source.path);
}

void BindingLink::write(const QVariant& value) {
    // An unset value means there is nothing to store; radio relies on this when its button is
    // unchecked.
    if (!m_twoWay || !m_source.set || isUnset(value)) return;
    m_source.set(value);
}

void BindingLink::refresh() {
    // The parent is the control. Other listeners on its signals miss the new value too, so state
    // that depends on a setting should follow the setting through oneWay, not the control.
    QSignalBlocker block(parent());
    m_show(m_source.get());
}

BindingLink* BindingLink::of(QObject* control) {
    // Direct children only, so a container does not report the link of a control inside it. all()
    // searches the whole tree and needs a root that is not null.
    return control ? control->findChild<BindingLink*>(QStringLiteral("tvBinding"), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<BindingLink*> BindingLink::all(QObject* root) { return root->findChildren<BindingLink*>(QStringLiteral("tvBinding")); }

void SettingsBinder::follow(QObject* owner, const QStringList& names, std::function<void()> apply) {
    // The connection ends with the owner, but an apply already posted to the UI thread does not;
    // the guard lets it find out that the owner is gone.
    QPointer<QObject> guard(owner);
    // The direct connection runs this on the thread that raised the change: names of no interest
    // are dropped there without posting, and a change made on the UI thread is shown before the
    // emit returns.
    QObject::connect(m_config, &Config::PropertyChanged, owner, [guard, names, apply](const QString& name) {
        if (!names.contains(name)) return;
        if (ui::isUiThread()) {
            apply();
            return;
        }
        // changes from server threads are shown on the UI thread, in order
        ui::post([guard, apply] {
            if (guard) apply();
        });
    }, Qt::DirectConnection);
}

BindingLink* SettingsBinder::attach(QObject* control, BindingSource source, std::function<void(const QVariant&)> show,
                                    bool twoWay) {
    // Copied first, because the source is moved into the link on the next line.
    const QStringList names = source.names;
    auto* link = new BindingLink(control, std::move(source), std::move(show), twoWay);
    link->refresh();
    // The link is its own owner here, so the raw pointer in the lambda is covered by the guard in
    // follow.
    follow(link, names, [link] { link->refresh(); });
    return link;
}

void SettingsBinder::checked(QAbstractButton* box, BindingSource source) {
    auto* link = attach(box, std::move(source), [box](const QVariant& v) { box->setChecked(v.toBool()); }, true);
    QObject::connect(box, &QAbstractButton::toggled, link, [link](bool on) { link->write(on); });
}

void SettingsBinder::value(NumberUD* field, BindingSource source) {
    auto* link = attach(field, std::move(source), [field](const QVariant& v) { field->setValue(v.toInt()); }, true);
    QObject::connect(field, &NumberUD::ValueChanged, link, [link](int v) {
        // With a setting that caps at 100, an edit to 150 is written, read back as 100 and shown;
        // refresh blocks the signals, so no second write starts.
        link->write(v);
        // the setting may keep another value (its own range rules); show what it kept
        link->refresh();
    });
}

void SettingsBinder::seconds(TimePickerControl* picker, BindingSource source) {
    auto* link = attach(picker, std::move(source), [picker](const QVariant& v) { picker->setTotalSeconds(v.toInt()); }, true);
    QObject::connect(picker, &TimePickerControl::TotalSecondsChanged, link, [link](int v) { link->write(v); });
}

void SettingsBinder::value(QSlider* slider, BindingSource source) {
    auto* link = attach(slider, std::move(source), [slider](const QVariant& v) { slider->setValue(v.toInt()); }, true);
    QObject::connect(slider, &QSlider::valueChanged, link, [link](int v) { link->write(v); });
}

void SettingsBinder::index(QComboBox* list, BindingSource source) {
    auto* link = attach(list, std::move(source), [list](const QVariant& v) {
        const int i = v.toInt();
        // A stored 5 in a list of three entries gives -1, which clears the selection.
        list->setCurrentIndex(i >= 0 && i < list->count() ? i : -1);
    }, true);
    QObject::connect(list, &QComboBox::currentIndexChanged, link, [link](int i) {
        // Clearing a list or its selection raises -1, which is no choice of the user's.
        if (i >= 0) link->write(i);
    });
}

void SettingsBinder::text(QComboBox* list, BindingSource source, std::function<QVariant(const QVariant&)> convert,
                          std::function<QVariant(const QVariant&)> convertBack) {
    auto* link = attach(list, std::move(source), [list, convert](const QVariant& v) {
        const QString shown = (convert ? convert(v) : v).toString();
        list->setCurrentIndex(list->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }, true);
    QObject::connect(list, &QComboBox::currentIndexChanged, link, [link, list, convertBack](int i) {
        if (i < 0) return;
        const QVariant entry = list->itemText(i);
        // convertBack has to undo convert, or the picked entry would be stored as a value that
        // shows as another entry or none.
        link->write(convertBack ? convertBack(entry) : entry);
    });
}

void SettingsBinder::radio(QAbstractButton* button, BindingSource source, const QVariant& parameter) {
    auto* link = attach(button, std::move(source), [button, parameter](const QVariant& v) {
        button->setChecked(EnumEqualsConverter::Convert(v, parameter).toBool());
    }, true);
    QObject::connect(button, &QAbstractButton::toggled, link, [link, parameter](bool on) {
        // Switching a pair raises toggled on both buttons, and just the checked one stores its
        // parameter. When a refresh checks one button, the exclusive neighbour is unchecked with
        // its signals live, and that writes nothing either.
        link->write(EnumEqualsConverter::ConvertBack(on, parameter));
    });
}

void SettingsBinder::oneWay(QObject* owner, const QStringList& names, std::function<void()> apply) {
    apply();
    follow(owner, names, std::move(apply));
}

void SettingsBinder::enabled(QWidget* widget, const QStringList& names, std::function<bool()> isEnabled) {
    oneWay(widget, names, [widget, isEnabled] { widget->setEnabled(isEnabled()); });
}

void SettingsBinder::fill(QComboBox* list, const QStringList& entries) {
    {
        // Clearing and refilling move the current index, and Qt may select the first entry by
        // itself; unblocked, that would be stored over the user's setting.
        QSignalBlocker block(list);
        list->clear();
        list->addItems(entries);
        list->setCurrentIndex(-1);
    }
    // A list filled before it is bound has no link yet and stays without a selection until attach
    // shows the value.
    if (BindingLink* link = BindingLink::of(list)) link->refresh();
}

}  // namespace tv
