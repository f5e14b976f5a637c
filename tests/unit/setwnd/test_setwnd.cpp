// The settings window: its structure, every binding both ways, what enables what, the
// option lists, the language switch and the colour schemes. The window is built once for
// the process over running settings prepared first, as the program does.

#include "base/Localizer.h"
#include "controls/NumberUD.h"
#include "controls/SpinParts.h"
#include "controls/TimePickerControl.h"
#include "settings/AppConfigManager.h"
#include "settings/ColorScheme.h"
#include "settings/Config.h"
#include "settings/TQJsonContext.h"
#include "settings/TimingFilesCfg.h"
#include "setwnd/Binding.h"
#include "setwnd/SetWnd.h"
#include "setwnd/SetWndServices.h"
#include "setwnd/Templates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include "../../tools/TimeScale.h"

#include <algorithm>
#include <mutex>

namespace {

// Goes through the text the serializer writes and parses it back, so two settings compare by their
// members and values and not by the order or spacing of the text.
QJsonObject json(const Config& c) { return QJsonDocument::fromJson(TQJsonContext::Default().Serialize(c).toUtf8()).object(); }

// Looks through the whole tree under root, not just its direct children. Gives null when no child
// has both this name and the type W; callers such as windowSizeTypedBelowItsRange use the result
// unchecked, so a name or control kind changed in the window has to be changed in these tests too.
template <typename W>
W* named(QWidget* root, const char* name) {
    return root->findChild<W*>(QString::fromLatin1(name));
}

// Reads the entries in list order, so a position in the result is the index the combo box reports
// for that entry.
QStringList items(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
}

// Every text the window shows: labels, buttons, tab headers, list entries.
QStringList shownTexts(QWidget* root) {
    // The search takes hidden widgets as well as visible ones, so texts on tabs behind the current
    // one and in hidden panels are included. The window title comes first.
    QStringList out{root->windowTitle()};
    for (auto* l : root->findChildren<QLabel*>()) out << l->text();
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // search finds the texts of all three.
    for (auto* b : root->findChildren<QAbstractButton*>()) out << b->text();
    for (auto* t : root->findChildren<QTabBar*>())
        for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    for (auto* c : root->findChildren<QComboBox*>()) out << items(c);
    return out;
}

// Gives the widget's rectangle in global coordinates. The notice is a separate window, so its
// rectangle can be compared with those of the settings window only in this common system.
QRect onScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// Keeps a picture of the window to look at, its notice painted in where the screen shows it
// (a window of its own, maybe beside the window).
bool savePicture(QWidget* window, tv::YellowTip* notice, const QString& name) {
    const QString dir = QStringLiteral(TARNVEL_TEST_DIR "/screens/setwnd-notice");
    QDir().mkpath(dir);
    // The picture spans both windows when the notice is visible. A window at (100,100) of 600x480
    // and a notice at (710,150) of 200x100 give a canvas of 810x480 starting at (100,100), and the
    // notice is then drawn at (610,50).
    const QRect shown = notice->isVisible() ? onScreen(window).united(onScreen(notice)) : onScreen(window);
    QImage shot(shown.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and a gap between the window and a notice beside it is
    // painted by neither of the two, so the canvas needs a colour first.
    shot.fill(Qt::darkGray);
    QPainter p(&shot);
    // Grabbing the window renders that window alone. The notice is grabbed separately and drawn
    // after it, so it lies on top as it does on the screen.
    p.drawPixmap(onScreen(window).topLeft() - shown.topLeft(), window->grab());
    if (notice->isVisible()) p.drawPixmap(onScreen(notice).topLeft() - shown.topLeft(), notice->grab());
    // Painting has to end before the image is read for saving.
    p.end();
    return shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What the notice lies over in the settings window: each shown widget of the window with
// no shown widget inside it (a control, a label, a tab header), and each entry row of the
// timing list (its empty part may be covered).
QStringList coveredBy(SetWnd* w, tv::YellowTip* notice) {
    const QRect note = onScreen(notice);
    QStringList out;
    // The viewport fills the whole list area, its empty part included. It is left out of the
    // widget loop, and the loop over the rows below judges the entries one at a time.
    const QWidget* viewport = w->Timing_FilesGrid->viewport();
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        // The search also reaches children that are windows of their own, the notice among them if
        // it is one. The window() test drops them, or the notice would be reported as covering
        // itself.
        if (!widget->isVisible() || widget->window() != w || widget == viewport) continue;
        const auto inside = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // A container is skipped as soon as one direct child is shown in this window: its
        // rectangle includes gaps where covering does no harm, and the children are visited on
        // their own.
        if (std::any_of(inside.begin(), inside.end(), [w](const QWidget* c) { return c->isVisible() && c->window() == w; })) continue;
        if (onScreen(widget).intersects(note))
            out << QStringLiteral("%1 %2 in %3")
                       .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(),
                            QLatin1String(widget->parentWidget()->metaObject()->className()));
    }
    const QTableView* list = w->Timing_FilesGrid;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // The row is cut to the part the viewport shows. With rows of 30 in a viewport 300 high,
        // row 9 starts at 270 and counts in full, while row 12 starts at 360, gives an empty
        // rectangle and intersects nothing.
        const QRect entry = QRect(viewport->mapToGlobal(QPoint(0, list->rowViewportPosition(row))),
                                  QSize(viewport->width(), list->rowHeight(row))) & onScreen(viewport);
        if (entry.intersects(note)) out << QStringLiteral("entry row %1").arg(row);
    }
    return out;
}

// Replaces the whole timing list and holds its lock from the clearing to the last append, so code
// that takes the same lock finds no half-filled list. A count of 3 gives "talk 1.pptx" to "talk
// 3.pptx" with 600, 660 and 720 seconds; 0 leaves the list empty.
void setEntries(Config* c, int count) {
    std::lock_guard lock(c->Timing_FilesLock);
    c->Timing_Files()->clear();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<TimingFilesCfg>();
        entry->setFileTitle(QStringLiteral("talk %1.pptx").arg(i + 1));
        entry->setTiming_Duration(600 + 60 * i);
        c->Timing_Files()->append(entry);
    }
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and they share one window and one
// set of settings. What a slot leaves behind is the starting point of the next: valuesAListLacks
// reads values planted in initTestCase, and many slots expect English texts. A slot that changes
// the language, the per-slide setting or an enabling switch therefore puts it back at its end.
class TestSetWnd : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    // Taken from SetWnd::Instance() and not deleted here.
    SetWnd* w = nullptr;
    // Points at the running settings the window is bound to, so a setter called through it should
    // show in the window and an edit in the window should be readable from it.
    Config* c = nullptr;
    // The settings as JSON just before and just after the window is built. They are kept as
    // copies, so later changes to the settings do not affect the comparison.
    QJsonObject m_before, m_after;

    // The window shown on the Duration tab with per-slide timing ticked: its notice open.
    void openNotice() {
        // The order matters: the notice shows only with its own tab in front and the window shown,
        // so both are arranged before the box is ticked. A failed check here returns from this
        // helper alone, which is why callers ask QTest::currentTestFailed() before they go on.
        w->SetTab->setCurrentIndex(0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        c->setbTiming_OnePage(true);
        QTRY_VERIFY_WITH_TIMEOUT(w->perSlideNotice()->isVisible(), tvtest::scaled(5000));
    }

private slots:
    void initTestCase() {
        m_home = std::make_unique<QTemporaryDir>();
        // Set before the settings are reset and first read, so a configuration path taken from
        // this variable lies in the temporary directory. The directory is a member because it has
        // to outlive every test, okCommitsAndHides with its saved file included.
        qputenv("XDG_CONFIG_HOME", m_home->path().toUtf8());
        AppConfigManager::resetForTests();
        // Loaded before the window is built, since structure() compares the titles and tab headers
        // with their English texts.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        // the program's own look, as App sets it
        qApp->setStyleSheet(QStringLiteral("QPushButton { background: #D3D3D3; border: 1px solid #A9A9A9; padding: 3px 4px; }"));
        c = &AppConfigManager::RunConfig();
        // values a list lacks, and a blink time above its advance time
        c->setWndShape(9);
        // The list of keys ends at F12, so this name is outside it. The program name on the next
        // line is likewise missing from its list, which has the system default as its one entry.
        c->setStartStopKey(QStringLiteral("F13"));
        c->setPPTAppSel(QStringLiteral("Microsoft PowerPoint"));
        // The bound is set first and the blink time after it, at twice the bound, so building the
        // window has something to cut: 60 against 30.
        c->Prompt1()->setAdvanceSeconds(30);
        c->Prompt1()->setBlinkWndSecond(60);
        m_before = json(*c);
        w = SetWnd::Instance();
        QVERIFY(w);
        // Runs what the construction has queued, so a write to the settings that arrives late is
        // still in the second snapshot.
        QCoreApplication::processEvents();
        m_after = json(*c);
    }

    // Compares the complete settings, not a few chosen ones. A list or check box that wrote its
    // own initial value into a setting while being filled or bound would show up as a difference;
    // the one change allowed is the blink time of Prompt1 from 60 to 30.
    void buildingChangesOnlyTheTooLongBlink() {
        QJsonObject expected = m_before;
        // toObject() gives a copy, so the changed object has to be put back under its key for the
        // expectation to contain the 30.
        QJsonObject prompt1 = expected[QStringLiteral("Prompt1")].toObject();
        prompt1[QStringLiteral("BlinkWndSecond")] = 30;
        expected[QStringLiteral("Prompt1")] = prompt1;
        QCOMPARE(m_after, expected);
    }

    void structure() {
        QCOMPARE(w->windowTitle(), QStringLiteral("Tarnvel Settings"));
        QCOMPARE(w->size(), QSize(600, 480));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!w->windowIcon().isNull());
        QCOMPARE(w->SetTab, named<QTabWidget>(w, "SetTab"));
        const QStringList tabs{"Duration", "Behavior", "Appearance", "Controls", "Slide Number", "Other"};
        QCOMPARE(w->SetTab->count(), tabs.size());
        for (int i = 0; i < tabs.size(); ++i) QCOMPARE(w->SetTab->tabText(i), tabs[i]);
        auto* behavior = named<QTabWidget>(w, "BehaviorTabs");
        const QStringList sub{"General", "On Launch", "On Timer Start", "Prompt 1", "Prompt 2", "On Timer End"};
        QCOMPARE(behavior->count(), sub.size());
        for (int i = 0; i < sub.size(); ++i) QCOMPARE(behavior->tabText(i), sub[i]);
        QCOMPARE(behavior->tabPosition(), QTabWidget::West);
        // Qt's usual styles turn the text of tabs on the west side by a quarter, which makes a tab
        // taller than wide. A tab wider than tall shows that the text runs level.
        QVERIFY(behavior->tabBar()->tabRect(0).width() > behavior->tabBar()->tabRect(0).height());  // level text

        // the named elements, in their fields, of their kinds
        const QList<std::pair<QObject*, const char*>> fields{
            {w->TimePicker, "TimePicker"}, {w->rbTimingDirDown, "rbTimingDirDown"}, {w->isOnePageTiming, "isOnePageTiming"},
            {w->Timing_FilesGrid, "Timing_FilesGrid"}, {w->OnTiming_Files_Open_BTN, "OnTiming_Files_Open_BTN"},
            {w->Prompt1_MusicF, "Prompt1_MusicF"}, {w->Prompt1_MusicB, "Prompt1_MusicB"}, {w->Prompt1_MusicT, "Prompt1_MusicT"},
            {w->Prompt2_MusicF, "Prompt2_MusicF"}, {w->Prompt2_MusicB, "Prompt2_MusicB"}, {w->Prompt2_MusicT, "Prompt2_MusicT"},
            {w->End_MusicF, "End_MusicF"}, {w->End_MusicB, "End_MusicB"}, {w->End_MusicT, "End_MusicT"},
            {w->ColorSchemeSel, "ColorSchemeSel"}, {w->WndShapeOptionsComboBox, "WndShapeOptionsComboBox"},
            {w->sliderBG, "sliderBG"}, {w->sliderFG, "sliderFG"}, {w->BlinkStyleComboBox, "BlinkStyleComboBox"},
            {w->ManualCtrolCheck, "ManualCtrolCheck"}, {w->rbFullManual, "rbFullManual"}, {w->cbStartStop, "cbStartStop"},
            {w->EnablePageInfo, "EnablePageInfo"}, {w->PageAddinPanel_Win, "PageAddinPanel_Win"},
            {w->setupMicrosoftPPTAddinBTN, "setupMicrosoftPPTAddinBTN"}, {w->setupWPSPPTAddinBTN, "setupWPSPPTAddinBTN"},
            {w->PageAddinPanel_Mac, "PageAddinPanel_Mac"}, {w->EnableMicrosoftPPTPri, "EnableMicrosoftPPTPri"},
            {w->EnableMacKeyNotePri, "EnableMacKeyNotePri"}, {w->ResetPri, "ResetPri"},
            {w->pageShowOptionsComboBox, "pageShowOptionsComboBox"}, {w->pageShowWhereComboBox, "pageShowWhereComboBox"},
            {w->PluginCheckBTN, "PluginCheckBTN"}, {w->LanSelPanel, "LanSelPanel"}, {w->PPTAppSelPanel, "PPTAppSelPanel"},
            {w->ResetAllPri, "ResetAllPri"}};
        // Guards the table above: 36 pairs and the SetTab checked earlier make 37. A named element
        // added to the table or taken from it has to change this number too.
        QCOMPARE(fields.size() + 1, 37);  // with SetTab
        for (const auto& [field, name] : fields) {
            // Each field must be set, carry its own name, and be the only object of that name in
            // the window. The last check matters because a search by name returns the first match,
            // and a duplicate could hide the intended control.
            QVERIFY2(field, name);
            QCOMPARE(field->objectName(), QString::fromLatin1(name));
            QCOMPARE(w->findChildren<QObject*>(QString::fromLatin1(name)).size(), 1);
        }
        QCOMPARE(w->sliderBG->maximum(), 100);

        // the bottom row, in order
        QStringList bottom;
        // A bottom button sits in a container that shares its parent with SetTab, so comparing the
        // grandparent picks out that row and leaves out buttons inside the tabs. The search
        // returns siblings in the order they were added, which is the order compared below.
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->parentWidget() && b->parentWidget()->parentWidget() == w->SetTab->parentWidget()) bottom << b->text();
        QCOMPARE(bottom, (QStringList{"Reset", "Export Settings", "Import Settings", "Cancel", "OK"}));
    }

    // Hidden on every system; the macOS panel shows; the reset-all row only on macOS.
    void hiddenSet() {
        // hidden by itself or a container, tab pages aside (only the current one shows)
        auto shown = [this](QWidget* x) {
            // Walks from the widget up to the window, which is not looked at itself, so the answer
            // does not depend on whether the window is open, as isVisible() would. A direct child
            // of a QStackedWidget is let pass because the stack hides its pages except the current
            // one.
            for (QWidget* p = x; p && p != w; p = p->parentWidget())
                if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget())) return false;
            return true;
        };
        QVERIFY(!shown(w->PageAddinPanel_Win));
        QVERIFY(!shown(w->PluginCheckBTN));
        QVERIFY(!shown(named<QCheckBox>(w, "PauseSilently")));
        QVERIFY(!shown(named<QWidget>(w, "PromptFontColorRow1")));
        QVERIFY(!shown(named<QWidget>(w, "PromptFontColorRow2")));
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(">")) QVERIFY(!shown(b));
        QVERIFY(shown(w->PageAddinPanel_Mac));
#ifdef Q_OS_MACOS
        QVERIFY(shown(w->ResetAllPri));
#else
        QVERIFY(!shown(w->ResetAllPri));
#endif
    }

    void optionLists() {
        // The expected values are written out in full because settings such as the window shape
        // store an index: a changed order would give a stored number another meaning.
        QCOMPARE(SetWnd::OverTimePrefixOptions(), (QStringList{"-", ""}));
        QCOMPARE(SetWnd::controlsKey(), (QStringList{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"}));
        QCOMPARE(SetWnd::LanguagesOptions(), (QStringList{"English(en-US)", "简体中文(zh-CN)", "繁體中文(zh-TW)"}));
        QCOMPARE(SetWnd::PPTAppOptions(), QStringList{"System-defined default"});
        QCOMPARE(SetWnd::pageShowWhere(), (QStringList{"Bottom Right", "Bottom Center", "Bottom Left"}));
        QCOMPARE(SetWnd::pageShowOptions().constLast(), QStringLiteral("x rem."));
        // A stored index has to mean the same entry in every language, so a translation may change
        // the texts of a list but not how many there are.
        for (const char* code : {"en-US", "zh-CN", "zh-TW"}) {
            QVERIFY(Localizer::Instance().LoadLanguage(QString::fromLatin1(code)));
            QCOMPARE(SetWnd::WndShapeOptions().size(), 5);
            QCOMPARE(SetWnd::BlinkStyles().size(), 7);
            QCOMPARE(SetWnd::pageShowOptions().size(), 9);
            QCOMPARE(SetWnd::pageShowWhere().size(), 3);
            QCOMPARE(ColorScheme::GetColorSchemeNames().size(), 23);
        }
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        // Lets the window refill its lists for the restored language before their entries are
        // compared with the English ones.
        QCoreApplication::processEvents();
        QCOMPARE(items(w->ColorSchemeSel).size(), 23);
        QCOMPARE(items(w->WndShapeOptionsComboBox), SetWnd::WndShapeOptions());
    }

    // An index or key name outside its list is never stored (the setting's check puts its
    // default in its place), so the list shows the default; a program name the list lacks
    // shows no selection and stays stored.
    void valuesAListLacks() {
        // Reads what became of the values planted in initTestCase: 9 is no index of the five
        // shapes and gave the default 2, and F13 is no key of the list and gave F2.
        QCOMPARE(c->WndShape(), 2);
        QCOMPARE(w->WndShapeOptionsComboBox->currentIndex(), 2);
        QCOMPARE(c->StartStopKey(), QStringLiteral("F2"));
        QCOMPARE(named<QComboBox>(w, "StartStopKeyList")->currentText(), QStringLiteral("F2"));
        // An index of -1 is how a combo box says nothing is selected. The next check makes sure
        // this empty selection was not written back over the stored program name.
        QCOMPARE(named<QComboBox>(w, "PPTAppList")->currentIndex(), -1);
        QCOMPARE(c->PPTAppSel(), QStringLiteral("Microsoft PowerPoint"));
        // refilling the lists (a language change) keeps them that way
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-CN")));
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        QCoreApplication::processEvents();
        QCOMPARE(named<QComboBox>(w, "PPTAppList")->currentIndex(), -1);
        QCOMPARE(c->PPTAppSel(), QStringLiteral("Microsoft PowerPoint"));
        c->setWndShape(9);
        QCOMPARE(c->WndShape(), 2);
        // 4 is the last valid index of the five shapes and is accepted, whereas the 9 just before
        // was not.
        c->setWndShape(4);
        QCOMPARE(w->WndShapeOptionsComboBox->currentIndex(), 4);
        c->setWndShape(2);
        QCOMPARE(w->WndShapeOptionsComboBox->currentIndex(), 2);
    }

    // Each tagged control: an edit in the control reaches the setting, a change of the
    // setting shows in the control.
    void everyBindingBothWays() {
        // A link has its control as parent and reaches the setting through read() and write().
        // Each branch below changes the control, sees the change through read(), writes the old
        // value back and sees it in the control, so the settings should end as they began.
        const auto links = tv::BindingLink::all(w);
        // Without a lower limit the loop would also pass if no links were found at all.
        QVERIFY(links.size() > 50);
        for (tv::BindingLink* link : links) {
            QObject* control = link->parent();
            const QByteArray path = link->path().toUtf8();
            const QVariant before = link->read();
            // set through the controls' own setters: a control inside a disabled panel still writes
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                // toggle() works on a disabled check box, while click() does nothing on one.
                box->toggle();
                QVERIFY2(link->read() != before, path);
                link->write(before);
                QCOMPARE(box->isChecked(), before.toBool());
            } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
                const bool was = radio->isChecked();
                QList<QRadioButton*> group;
                for (auto* other : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) group << other;
                // A checked radio button cannot be unchecked by setting itself, so the partner is
                // checked instead. The partner is the last button of the same parent, or the first
                // if this one is not the first: with A and B, A is paired with B and B with A.
                QRadioButton* partner = group.first() == radio ? group.last() : group.first();
                (was ? partner : radio)->setChecked(true);
                QVERIFY2(link->read() != before, path);
                link->write(before);
                QCOMPARE(radio->isChecked(), was);
            } else if (auto* number = qobject_cast<NumberUD*>(control)) {
                number->IncreaseButton_Click();
                // One press of the button must move the setting by exactly one increment, so a box
                // with an increment of 10 takes a value of 300 to 310.
                QCOMPARE(link->read().toInt(), before.toInt() + number->Increment());
                link->write(before);
                QCOMPARE(number->Value(), before.toInt());
            } else if (auto* picker = qobject_cast<TimePickerControl*>(control)) {
                // Steps down where possible, because a picker may already stand at its upper
                // bound. Prompt1 begins with its blink time and its advance time both at 30: 29 is
                // allowed, 31 would be cut back. Only from 0 does it step up, to 1.
                const int next = before.toInt() > 0 ? before.toInt() - 1 : 1;
                picker->setTotalSeconds(next);
                QCOMPARE(link->read().toInt(), next);
                link->write(before);
                QCOMPARE(picker->TotalSeconds(), before.toInt());
            } else if (auto* slider = qobject_cast<QSlider*>(control)) {
                // Both values are well away from 0, where one opacity can raise the other, as
                // opacitiesNeverBothZero shows. A slider already at 50 goes to 60, so the value is
                // sure to change.
                slider->setValue(before.toInt() == 50 ? 60 : 50);
                QCOMPARE(link->read().toInt(), slider->value());
                link->write(before);
                QCOMPARE(slider->value(), before.toInt());
            } else if (auto* list = qobject_cast<QComboBox*>(control)) {
                if (list->count() < 2) continue;  // a list of one entry cannot change
                // Picks an index that differs from the current one: 1 goes to 0, and anything
                // else, no selection (-1) included, goes to 1.
                const int index = list->currentIndex() == 1 ? 0 : 1;
                list->setCurrentIndex(index);
                QVERIFY2(link->read() != before, path);
                link->write(before);
                // Writing the old value back must take the list off the entry picked here. The
                // check does not ask which index it shows after that.
                QVERIFY2(list->currentIndex() != index, path);
            } else {
                // A new kind of bound control fails here until it gets its own branch, so it
                // cannot go untested unnoticed.
                QFAIL(path + " has a control the test does not know");
            }
        }
    }

    // What enables what: the setting, its value, a control, and whether it is enabled.
    void enabledBy_data() {
        // Each row gives the state for one value, and enabledBy() also expects the opposite state
        // for the opposite value. A pair of off and on rows therefore runs the same switch from
        // both sides.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("prompt off") << "Prompt1.Enabled" << false << "Prompt1Panel" << false;
        QTest::newRow("prompt on") << "Prompt1.Enabled" << true << "Prompt1Panel" << true;
        QTest::newRow("blink off: picker") << "Prompt1.BlinkWnd" << false << "BlinkTime1" << false;
        QTest::newRow("blink on: picker") << "Prompt1.BlinkWnd" << true << "BlinkTime1" << true;
        QTest::newRow("music off: sounds") << "Prompt2.PlayMusic" << false << "Prompt2_MusicRow" << false;
        QTest::newRow("music on: sounds") << "Prompt2.PlayMusic" << true << "Prompt2_MusicRow" << true;
        // Per-slide timing works the other way round from the rows above: true disables the end
        // actions, false enables them.
        QTest::newRow("per-slide: exit") << "bTiming_OnePage" << true << "ExitPresentation" << false;
        QTest::newRow("per-slide: black") << "bTiming_OnePage" << true << "BlackScreen" << false;
        QTest::newRow("per-slide: blink") << "bTiming_OnePage" << true << "StopTimingAndBlink" << false;
        QTest::newRow("per-slide: blink row") << "bTiming_OnePage" << true << "EndBlinkRow" << false;
        QTest::newRow("all slides: exit") << "bTiming_OnePage" << false << "ExitPresentation" << true;
        QTest::newRow("manual off: panel") << "EnabelManualCtrol" << false << "ManualPanel" << false;
        QTest::newRow("manual on: panel") << "EnabelManualCtrol" << true << "ManualPanel" << true;
        QTest::newRow("page info off") << "EnablePageInfo" << false << "PageInfoPanel" << false;
        QTest::newRow("page info on") << "EnablePageInfo" << true << "PageInfoPanel" << true;
    }
    void enabledBy() {
        QFETCH(QString, setting);
        QFETCH(bool, value);
        QFETCH(QString, control);
        QFETCH(bool, enabled);
        // Turns the name in a row into a setter call. A name without a branch changes nothing, and
        // the row then fails, since the control cannot match both the expected state and its
        // opposite.
        auto set = [this](const QString& name, bool v) {
            if (name == "Prompt1.Enabled") c->Prompt1()->setEnabled(v);
            else if (name == "Prompt1.BlinkWnd") c->Prompt1()->setBlinkWnd(v);
            else if (name == "Prompt2.PlayMusic") c->Prompt2()->setPlayMusic(v);
            else if (name == "bTiming_OnePage") c->setbTiming_OnePage(v);
            else if (name == "EnabelManualCtrol") c->setEnabelManualCtrol(v);
            else if (name == "EnablePageInfo") c->setEnablePageInfo(v);
        };
        // isEnabledTo() also answers false when a container between the control and the window is
        // disabled. Turning the surrounding switches on first leaves the setting of the row to
        // decide: BlinkTime1, for instance, should not be held off by its prompt being disabled.
        c->Prompt1()->setEnabled(true);
        c->Prompt2()->setEnabled(true);
        c->setBlinkPromptWhenTimingUp(true);
        c->setEnablePageInfo(true);
        set(setting, value);
        QWidget* x = w->findChild<QWidget*>(control);
        QVERIFY(x);
        QCOMPARE(x->isEnabledTo(w), enabled);
        if (setting == "EnablePageInfo") QVERIFY(w->PluginCheckBTN->isEnabledTo(w));  // not governed by it
        set(setting, !value);
        QCOMPARE(x->isEnabledTo(w), !enabled);
        // Puts the switches back on for the rows and tests that follow. Per-slide timing is left
        // off after every row, which also keeps the end actions enabled.
        if (setting.startsWith("Prompt1.") || setting == "EnablePageInfo") set(setting, true);
        c->setbTiming_OnePage(false);
    }

    // Start/stop follows two settings. With manual control on but not full, the box is unchecked
    // and locked; choosing full manual checks and unlocks it; turning manual control off unchecks
    // it again although the full mode was chosen before.
    void startStopRowFollowsTheMode() {
        c->setEnabelManualCtrol(true);
        c->setcleanManualCtrol(false);
        auto* keyList = named<QComboBox>(w, "StartStopKeyList");
        QVERIFY(!w->cbStartStop->isChecked());
        QVERIFY(!w->cbStartStop->isEnabledTo(w));
        QVERIFY(!keyList->isEnabledTo(w));
        // click() goes the way a user's click does, so the checks below cover both the setting it
        // writes and the row that follows the setting.
        w->rbFullManual->click();
        QVERIFY(c->cleanManualCtrol());
        QVERIFY(w->cbStartStop->isChecked());
        QVERIFY(w->cbStartStop->isEnabledTo(w));
        QVERIFY(keyList->isEnabledTo(w));
        c->setEnabelManualCtrol(false);
        QVERIFY(!w->cbStartStop->isChecked());
        c->setEnabelManualCtrol(true);
    }

    void perSlideNoticeOpensWhileChecked() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        c->setbTiming_OnePage(false);
        QVERIFY(!w->perSlideNotice()->isVisible());
        // The notice is checked right after the click without waiting, so it has to open and close
        // within the click itself.
        w->isOnePageTiming->click();
        QVERIFY(c->bTiming_OnePage());
        QVERIFY(w->perSlideNotice()->isVisible());
        QCOMPARE(w->perSlideNotice()->text(), Localizer::Instance()["PptFeatureNotice_SetWndStr"]);
        w->isOnePageTiming->click();
        QVERIFY(!w->perSlideNotice()->isVisible());
        c->setbTiming_OnePage(true);
        w->hide();
        // The box is still ticked at this point. Hiding the window alone must take the notice with
        // it, because a window of its own could otherwise stay on the screen.
        QVERIFY(!w->perSlideNotice()->isVisible());
        c->setbTiming_OnePage(false);
    }

    // The notice is a window of its own over the settings window: it shows only while the
    // tab of its box is in front, and never over what another tab shows at its place (the
    // timing list's Duration column, colour buttons, the Controls tab's modes). Pictures of
    // two tabs, the notice painted in where the screen shows it, are kept to look at.
    void perSlideNoticeShowsOnlyOnItsOwnTab() {
        openNotice();
        if (QTest::currentTestFailed()) return;
        tv::YellowTip* notice = w->perSlideNotice();
        // A failed check inside the lambda returns from the lambda only: the failure is recorded
        // and the test goes on.
        auto picture = [&](const QString& name) { QVERIFY(savePicture(w, notice, name)); };
        picture(QStringLiteral("duration-tab"));
        // Kept while the notice is open, because its place is needed again after other tabs have
        // hidden it.
        const QRect noticeRect(notice->mapToGlobal(QPoint(0, 0)), notice->size());
        for (int tab = 1; tab < w->SetTab->count(); ++tab) {
            w->SetTab->setCurrentIndex(tab);
            QVERIFY2(!notice->isVisible(), qPrintable(QStringLiteral("notice shown on tab %1").arg(tab)));
            if (tab == 3) picture(QStringLiteral("controls-tab"));
        }
        // what the other tabs show at the notice's place is what it covered
        w->SetTab->setCurrentIndex(3);
        // Shows that hiding the notice matters: the Controls tab really has a visible widget where
        // the notice stood. Without this, the test would say little if that place were empty on
        // the other tabs.
        bool coveredSomething = false;
        for (QWidget* child : w->SetTab->currentWidget()->findChildren<QWidget*>())
            if (child->isVisible() && QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).intersects(noticeRect)) coveredSomething = true;
        QVERIFY(coveredSomething);
        // back on its tab it shows again; off while unticked, as before
        w->SetTab->setCurrentIndex(0);
        QVERIFY(notice->isVisible());
        // The notice must come back at the same place and size, not merely become visible.
        QCOMPARE(QRect(notice->mapToGlobal(QPoint(0, 0)), notice->size()), noticeRect);
        // the window hidden on another tab and shown again: still only on its own tab
        w->SetTab->setCurrentIndex(2);
        w->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(!notice->isVisible());
        w->SetTab->setCurrentIndex(0);
        QVERIFY(notice->isVisible());
        c->setbTiming_OnePage(false);
        QVERIFY(!notice->isVisible());
        w->hide();
    }

    // The notice leaves the timing list's buttons free: the widget at each button's centre
    // is the button, and a click there on Add opens the file picker while the notice is
    // shown; a click on the notice closes it. It lies over no control of the window and no
    // entry of the list, however many entries the list holds (it moves as they change),
    // and stays on the screen. Pictures of it are kept to look at.
    void perSlideNoticeLeavesTheListButtonsFree() {
        auto& services = tv::setWndServices();
        const auto savedPicker = services.pickFiles;
        // Runs on every way out, a failed check included, since QVERIFY returns from the function.
        // The replaced picker refers to a local counter and must not stay in the shared services
        // after this test.
        const auto restore = qScopeGuard([&] {
            services.pickFiles = savedPicker;
            c->setbTiming_OnePage(false);
            setEntries(c, 0);
            w->hide();
        });
        int pickerOpened = 0;
        // Stands in for the file dialog, so none opens during the test: it counts the call and
        // returns no files.
        services.pickFiles = [&](QWidget*, const QString&, const QStringList&) {
            ++pickerOpened;
            return QStringList();
        };
        openNotice();
        if (QTest::currentTestFailed()) return;
        tv::YellowTip* notice = w->perSlideNotice();
        QVERIFY(savePicture(w, notice, QStringLiteral("list-buttons")));

        QPushButton* add = nullptr;
        // The buttons are found by their translated text, and only on the Duration page, so a
        // button with the same text on another tab is not taken for one of these.
        for (const char* key : {"Add_SetWnd", "Modify_SetWnd", "Delete_SetWnd", "Open_SetWnd"}) {
            QPushButton* button = nullptr;
            for (auto* b : w->SetTab->widget(0)->findChildren<QPushButton*>())
                if (b->text() == Localizer::Instance()[QString::fromLatin1(key)]) button = b;
            QVERIFY2(button, key);
            const QPoint centre = button->mapToGlobal(button->rect().center());
            // Asks which widget of the program is topmost at that point of the screen. A notice
            // lying over the button would be returned in its place.
            QWidget* there = QApplication::widgetAt(centre);
            QVERIFY2(there == button, qPrintable(QStringLiteral("%1: %2 at the centre").arg(QLatin1String(key),
                                                 there ? there->metaObject()->className() : "nothing")));
            // The keys begin with Add, so the first button found is the one clicked below.
            if (!add) add = button;
        }
        // the click goes where the pointer is: to the widget there
        const QPoint centre = add->mapToGlobal(add->rect().center());
        QWidget* there = QApplication::widgetAt(centre);
        QVERIFY(there);
        // Sending the click straight to the Add button would succeed even with the notice on top
        // of it. It goes to the widget found at the point instead, with the point converted to
        // that widget's own coordinates.
        QTest::mouseClick(there, Qt::LeftButton, {}, there->mapFromGlobal(centre));
        QCOMPARE(pickerOpened, 1);
        QVERIFY(notice->isVisible());

        // few entries: in the list's empty part; many: beside the window
        const QRect screen = w->screen()->availableGeometry();
        // The counts grow to 30 and then fall to 1, so the notice has to move out of the list and
        // also find its way back into it.
        for (const int count : {0, 3, 5, 8, 30, 1}) {
            setEntries(c, count);
            // The grid is waited for because the notice is placed by the entries shown; checking
            // earlier could judge it against the previous list.
            QTRY_COMPARE_WITH_TIMEOUT(w->Timing_FilesGrid->model()->rowCount(), count, tvtest::scaled(5000));
            QVERIFY(notice->isVisible());
            const QStringList covered = coveredBy(w, notice);
            QVERIFY2(covered.isEmpty(), qPrintable(QStringLiteral("%1 entries: %2").arg(count).arg(covered.join(QStringLiteral(", ")))));
            QVERIFY2(screen.contains(onScreen(notice)), qPrintable(QStringLiteral("%1 entries").arg(count)));
            // With no entry or one, the notice has to fit inside the list. With 30, no part of it
            // may touch the window. For the counts between, its place is left open as long as it
            // covers nothing and stays on the screen.
            if (count <= 1) QVERIFY(onScreen(w->Timing_FilesGrid).contains(onScreen(notice)));
            if (count == 30) QVERIFY(!onScreen(w).intersects(onScreen(notice)));
            if (count == 3 || count == 30) QVERIFY(savePicture(w, notice, QStringLiteral("entries-%1").arg(count)));
        }

        // a click on the notice closes it; it opens again with its tab
        const QPoint onNotice = notice->mapToGlobal(notice->rect().center());
        QWidget* note = QApplication::widgetAt(onNotice);
        // The widget hit may be a child inside the notice, so the window it belongs to is compared
        // and not the widget itself.
        QVERIFY(note && note->window() == notice);
        QTest::mouseClick(note, Qt::LeftButton, {}, note->mapFromGlobal(onNotice));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), tvtest::scaled(5000));
        // Closing the notice by a click is not the same as unticking the box: the setting stays
        // on, which is why a change of tab and back opens it again.
        QVERIFY(c->bTiming_OnePage());
        w->SetTab->setCurrentIndex(1);
        w->SetTab->setCurrentIndex(0);
        QVERIFY(notice->isVisible());
    }

    void endActionsAreExclusive() {
        auto* exit = named<QCheckBox>(w, "ExitPresentation");
        auto* black = named<QCheckBox>(w, "BlackScreen");
        // Both start off, so the first click checks a box and does not uncheck one.
        c->setExitPresentationWhenTimingUp(false);
        c->setBlackScreenWhenTimingUp(false);
        exit->click();
        QVERIFY(exit->isChecked());
        black->click();
        QVERIFY(black->isChecked());
        // Checking one action clears the other in the control and in the setting. The click
        // further down tries the same in the other direction.
        QVERIFY(!exit->isChecked());
        QVERIFY(!c->ExitPresentationWhenTimingUp());
        exit->click();
        QVERIFY(!black->isChecked());
        QVERIFY(!exit->toolTip().isEmpty());
    }

    void opacitiesNeverBothZero() {
        // The foreground may be 0 by itself. Only when the background goes to 0 as well does
        // something give way: the value just set stays at 0 and the other one is raised to 10, in
        // the setting, on its slider and in the label beside it.
        c->setfgOpacity(0);
        QCOMPARE(w->sliderFG->value(), 0);
        w->sliderBG->setValue(0);
        QCOMPARE(c->bgOpacity(), 0);
        QCOMPARE(c->fgOpacity(), 10);
        QCOMPARE(w->sliderFG->value(), 10);
        QCOMPARE(named<QLabel>(w, "sliderFGValue")->text(), QStringLiteral("10"));
        // Restores full opacity for both, so later tests and pictures do not run with faint
        // colours.
        c->setbgOpacity(100);
        c->setfgOpacity(100);
    }

    // "Trigger before end" typed as 00:00:00 on the way to 00:00:45: the blink time is cut
    // to 0 meanwhile and comes back, in the picker and in the settings.
    void blinkTimeSurvivesItsBoundDipping() {
        // The bound is raised first, so the 20 set next is within it and is not cut.
        c->Prompt1()->setAdvanceSeconds(60);
        c->Prompt1()->setBlinkWndSecond(20);
        auto* blink = named<TimePickerControl>(w, "BlinkTime1");
        QCOMPARE(blink->TotalSeconds(), 20);
        // The bound passes 60, 0 and 45 while the wanted time is 20. At 0 the setting itself
        // becomes 0, so the 20 has to be remembered apart from it; at 45 it fits again and
        // returns. Taking the setting as the only source would leave the blink time at 0.
        c->Prompt1()->setAdvanceSeconds(0);
        QCOMPARE(c->Prompt1()->BlinkWndSecond(), 0);
        c->Prompt1()->setAdvanceSeconds(45);
        QCOMPARE(blink->TotalSeconds(), 20);
        QCOMPARE(c->Prompt1()->BlinkWndSecond(), 20);
    }

    // Typing 20 and leaving the box (the focus rules themselves are the widget kit's tests).
    void windowSizeTypedBelowItsRange() {
        auto* width = named<NumberUD>(w, "WndWidth");
        QCOMPARE(width->Minimum(), 30);
        QCOMPARE(width->Increment(), 10);
        width->Number()->setText(QStringLiteral("20"));
        // Called directly in place of the loss of focus. The typed 20 is below the minimum of 30,
        // so the box and the setting both end at 30 and the tip names the range; its upper end is
        // the largest 32-bit signed integer.
        width->ValidateInput();
        QCOMPARE(width->Value(), 30);
        QCOMPARE(c->WndRect()->Width(), 30);
        QCOMPARE(width->TipPopup()->text(), QStringLiteral("Valid range:  30 - 2147483647."));
        auto* pageWidth = named<NumberUD>(w, "PageInfoWidth");
        QCOMPARE(pageWidth->Minimum(), 20);
        QCOMPARE(pageWidth->Increment(), 5);
    }

    void schemes() {
        const auto schemes = ColorScheme::DefaultSchemes();
        // Picking a built-in scheme copies its five colours into the settings, compared one by one
        // below.
        w->ColorSchemeSel->setCurrentIndex(3);
        const ColorScheme& s = schemes->at(3);
        QCOMPARE(c->WndForeColor(), s.WndForeColor());
        QCOMPARE(c->WndBackColor(), s.WndBackColor());
        QCOMPARE(c->AlertForeColor(), s.AlertForeColor());
        QCOMPARE(c->AlertBackColor(), s.AlertBackColor());
        QCOMPARE(c->BlinkBackColor(), s.BlinkBackColor());
        // a colour of its own makes the list show the custom entry, which copies nothing
        c->setWndBackColor(QStringLiteral("#123456"));
        // The custom entry is the last one and is counted in BuiltInCount, hence the minus one.
        // The list follows the changed colour with a delay, so the index is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(w->ColorSchemeSel->currentIndex(), ColorScheme::BuiltInCount - 1, tvtest::scaled(5000));
        QCOMPARE(c->WndForeColor(), s.WndForeColor());
        // Choosing a real scheme and then the custom entry shows that the latter leaves the
        // colours alone: they are still those of scheme 0.
        w->ColorSchemeSel->setCurrentIndex(0);
        w->ColorSchemeSel->setCurrentIndex(ColorScheme::BuiltInCount - 1);
        QCOMPARE(c->WndBackColor(), schemes->at(0).WndBackColor());
        // the colour buttons paint the colours
        auto* back = named<tv::ColorButton>(w, "WndBackColorButton");
        QCOMPARE(back->color(), QColor::fromString(schemes->at(0).WndBackColor()));
        w->SetTab->setCurrentIndex(2);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QImage img = back->grab().toImage();
        // The pixel lies 4 from the left edge at half height, past a thin border and clear of the
        // middle of the button. name() reduces both colours to the same #rrggbb form, so the way
        // the scheme writes its colour does not matter.
        QCOMPARE(QColor(img.pixel(4, img.height() / 2)).name(), QColor::fromString(schemes->at(0).WndBackColor()).name());
        w->hide();
    }

    void languageSwitchKeepsSelectionsAndColours() {
        // None of these indexes is 0, so a list that falls back to its first entry when it is
        // refilled in the new language is noticed.
        c->setWndShape(3);
        c->setBlinkStyle(4);
        c->setPageShowWhere(1);
        c->setWndBackColor(QStringLiteral("#123456"));
        const QString fore = c->WndForeColor();
        // Index 1 is the zh-CN entry of the language list. Selecting it only stores the choice;
        // the texts change when the button is pressed.
        w->findChild<QComboBox*>(QStringLiteral("LanguageList"))->setCurrentIndex(1);
        QCOMPARE(c->LanguageSel(), QStringLiteral("zh-CN"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tarnvel Settings"));  // not before OK
        named<QPushButton>(w, "ChangeLanguageButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->SetTab->tabText(0), Localizer::Instance()["DurationSettings_SetWnd"], tvtest::scaled(5000));
        QCOMPARE(Localizer::Instance().Language(), QStringLiteral("zh-CN"));
        QCoreApplication::processEvents();
        QVERIFY(w->windowTitle() != QStringLiteral("Tarnvel Settings"));
        QCOMPARE(w->WndShapeOptionsComboBox->currentIndex(), 3);
        QCOMPARE(w->BlinkStyleComboBox->currentIndex(), 4);
        QCOMPARE(w->pageShowWhereComboBox->currentIndex(), 1);
        // The index alone could stay right over old texts, so the entry shown is also compared
        // with the list as the new language gives it.
        QCOMPARE(w->WndShapeOptionsComboBox->currentText(), SetWnd::WndShapeOptions().at(3));
        QCOMPARE(c->WndBackColor(), QStringLiteral("#123456"));
        QCOMPARE(c->WndForeColor(), fore);
        QTRY_COMPARE_WITH_TIMEOUT(w->ColorSchemeSel->currentText(), ColorScheme::GetColorSchemeNames().constLast(), tvtest::scaled(5000));
        // No text of the window may contain this marker, texts on hidden tabs and panels included.
        for (const QString& text : shownTexts(w)) QVERIFY2(!text.contains(QStringLiteral("zh-CN:")), qPrintable(text));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("LanguageList"))->currentIndex(), 1);

        c->setLanguageSel(QStringLiteral("en-US"));
        named<QPushButton>(w, "ChangeLanguageButton")->click();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tarnvel Settings"));
    }

    // Every tab in the three languages, kept as pictures for a person to look at, with the
    // faults a picture shows checked: a list that clips its entry, a text cut off, a
    // sentence squeezed into a narrow column.
    void everyTabFitsInEveryLanguage() {
        const QString dir = QStringLiteral(TARNVEL_TEST_DIR "/screens/setwnd-tabs");
        QDir().mkpath(dir);
        const QString sound = m_home->filePath(QStringLiteral("Applause and cheering for the end of the talk.mp3"));
        // An empty file is enough, as only its long name is of interest: it gives the sound list a
        // text to shorten. The temporary QFile closes the file at the end of the statement.
        QFile(sound).open(QIODevice::WriteOnly);
        c->Prompt1()->setPlayMusic(true);
        c->Prompt1()->setMusicFile(sound);
        auto* behavior = named<QTabWidget>(w, "BehaviorTabs");
        // Faults are collected over all languages and tabs and reported together at the end, so
        // one run lists every place to look at.
        QStringList faults;
        w->show();
        for (const char* language : {"en-US", "zh-CN", "zh-TW"}) {
            QVERIFY(Localizer::Instance().LoadLanguage(QString::fromLatin1(language)));
            QCoreApplication::processEvents();
            // the longest scheme name of this language
            const QStringList schemes = ColorScheme::GetColorSchemeNames();
            // Width is measured in pixels of the list's own font, since the name with the most
            // characters need not be the widest. Selecting the scheme also writes its colours into
            // the settings, so the pictures show them.
            const QFontMetrics fm(w->ColorSchemeSel->font());
            int longest = 0;
            for (int i = 1; i < schemes.size(); ++i)
                if (fm.horizontalAdvance(schemes[i]) > fm.horizontalAdvance(schemes[longest])) longest = i;
            w->ColorSchemeSel->setCurrentIndex(longest);
            for (int tab = 0; tab < w->SetTab->count(); ++tab) {
                w->SetTab->setCurrentIndex(tab);
                // Only the Behavior tab has pages inside it; the others pass once with sub at 0.
                // The picture en-US-tab1-3, for example, is the Prompt 1 page in English.
                for (int sub = 0; sub < (tab == 1 ? behavior->count() : 1); ++sub) {
                    if (tab == 1) behavior->setCurrentIndex(sub);
                    // Lets the layouts settle after the change of page, before the picture is
                    // taken and widths are read.
                    QCoreApplication::processEvents();
                    const QString name = QStringLiteral("%1-tab%2-%3").arg(QLatin1String(language)).arg(tab).arg(sub);
                    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
                    for (QComboBox* list : w->findChildren<QComboBox*>()) {
                        if (!list->isVisibleTo(w) || !list->isVisible() || list->currentText().isEmpty()) continue;
                        QStyleOptionComboBox opt;
                        opt.initFrom(list);
                        // Asks the style for the part of the combo box that holds text, without
                        // its frame and arrow. The full width of the widget would let a clipped
                        // entry pass.
                        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list);
                        if (list->property("elideMiddle").toBool() && list->currentText().endsWith(QStringLiteral(".mp3"))) {
                            // shortened in the middle: the file's name stays readable
                            const QString shown = list->fontMetrics().elidedText(list->currentText(), Qt::ElideMiddle, field.width());
                            if (!shown.endsWith(QStringLiteral(".mp3"))) faults << name + QStringLiteral(": sound shown as ") + shown;
                            continue;
                        }
                        const int needed = list->fontMetrics().horizontalAdvance(list->currentText());
                        // A text 140 wide in a field of 128 is reported as "(140 > 128)"; an exact
                        // fit is accepted.
                        if (needed > field.width())
                            faults << QStringLiteral("%1: %2 clips \"%3\" (%4 > %5)")
                                          .arg(name, list->objectName(), list->currentText())
                                          .arg(needed)
                                          .arg(field.width());
                    }
                    for (QLabel* label : w->findChildren<QLabel*>()) {
                        if (!label->isVisible() || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
                        const QFontMetrics fm(label->font());
                        if (label->wordWrap()) {
                            // at most three lines for any sentence of the window, two beside a box
                            const int lines = label->heightForWidth(label->width()) / fm.lineSpacing();
                            const int most = label->objectName() == QLatin1String("NotQuitTimingSecText") ? 2 : 3;
                            if (lines > most) faults << QStringLiteral("%1: \"%2\" in %3 lines").arg(name, label->text()).arg(lines);
                        } else if (label->sizeHint().width() > label->width() + 1) {
                            // A label may be one pixel narrower than the width it asks for: 100
                            // for a wanted 101 passes, 100 for a wanted 102 is reported.
                            faults << QStringLiteral("%1: \"%2\" is cut").arg(name, label->text());
                        }
                    }
                }
            }
        }
        // English is restored before the verdict, so a reported fault does not leave the later
        // tests in another language.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("en-US")));
        QCoreApplication::processEvents();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        c->Prompt1()->setMusicFile(QString());
        c->Prompt1()->setPlayMusic(false);
        w->SetTab->setCurrentIndex(0);
        w->hide();
    }

    void languageFailureGivesEnglish() {
        // Starts from a third language, so English at the end can be neither the language that was
        // shown before nor the one asked for.
        QVERIFY(Localizer::Instance().LoadLanguage(QStringLiteral("zh-TW")));
        c->setLanguageSel(QStringLiteral("zh-CN"));
        // Makes the page generation of the language change fail. The click has to deal with the
        // exception itself, because nothing here catches it. The earlier generator is put back
        // before the first check, so a failed check cannot leave the throwing one installed.
        auto previous = SetWnd::setRemotePageGenerator([] { throw std::runtime_error("the web root is not writable"); });
        named<QPushButton>(w, "ChangeLanguageButton")->click();
        SetWnd::setRemotePageGenerator(previous);
        QCOMPARE(Localizer::Instance().Language(), QStringLiteral("en-US"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tarnvel Settings"));
        c->setLanguageSel(QStringLiteral("en-US"));
    }

    void changesFromAnotherThreadShow() {
        // A change made on the window's own thread shows at once and is checked without waiting,
        // unlike the changes from the other thread below.
        c->setTiming_Duration(600);
        QCOMPARE(w->TimePicker->TotalSeconds(), 600);
        QThread* t = QThread::create([this] {
            c->setTiming_Duration(1500);
            c->setEnablePageInfo(false);
            c->Prompt2()->setEnabled(false);
        });
        t->start();
        // Blocks this thread without running its events, so a setter that waited for the window's
        // thread would not finish in time and the check would fail.
        QVERIFY(t->wait(5000));
        // QThread::create leaves the thread object to the caller, and it may be deleted only after
        // the thread has finished.
        delete t;
        // The waiting checks run the event loop, which lets changes queued by the other thread
        // reach the controls.
        QTRY_COMPARE_WITH_TIMEOUT(w->TimePicker->TotalSeconds(), 1500, tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!w->EnablePageInfo->isChecked(), tvtest::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!named<QWidget>(w, "Prompt2Panel")->isEnabledTo(w), tvtest::scaled(5000));
        // Switched back on so what follows does not meet disabled panels.
        c->setEnablePageInfo(true);
        c->Prompt2()->setEnabled(true);
    }

    void okCommitsAndHides() {
        w->show();
        // The test before left 1500 in this setting, so finding 600 in the file shows that OK
        // wrote the current value.
        c->setTiming_Duration(600);
        w->OnOkClick();
        QVERIFY(!w->isVisible());
        // Read directly after OnOkClick() returns, so the file has to be complete by then. The
        // text searched for includes the space after the colon and so also depends on the layout
        // in which the settings are written.
        QFile f(AppConfigManager::ConfigFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\"Timing_Duration\": 600"));
    }
};

// Creates the application object and runs the slots. The include after it brings in the code moc
// generates for the class, needed here because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(TestSetWnd)
#include "test_setwnd.moc"
