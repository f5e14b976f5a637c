// The show's state as a table of event sequences: each row is a script of what happens to a
// show, each event with the step it must return and the state flags it leaves set. A row reads
//   event => effects | event => effects | ...
// Events: "start" (a timed show), "start0" (a show with no timing), "sec N" (the timer's second
// N; the clock moves to the run's second N), "at T" (the clock at T seconds, no step), "time-up",
// "time-up stop" (the time-up with "stop timing and blink"), "pause", "resume", "reset",
// "leave" (deck.pdf leaves its full screen) or "leave DOC", "back", "full DOC" (DOC's full
// screen while a show is timed: the show it left comes back, any other is replaced), "ran out"
// (the last grace begun runs out), "ran out earlier" (the grace before it), "end", "replaced",
// "closeall" (every document closed), "quit".
// Effects, in this order, "-" for none: "timer start|stop", "record N", "draw N",
// "prompts A-B" (the seconds whose prompts are due, when more than the one drawn), "time-up", "blink none|pause|time-up", then the flags set: "{stopped}",
// "{paused}", "{away}" (away from deck.pdf) or "{away DOC}".

#include "timing/ShowState.h"

#include <QStringList>
#include <QtTest>

#include <cmath>

using tv::timing::LongBlink;
using tv::timing::ShowState;
using tv::timing::ShowStep;

namespace {

const QString kDeck = QStringLiteral("deck.pdf");

QString blinkName(LongBlink b) {
    switch (b) {
    case LongBlink::None: return QStringLiteral("none");
    case LongBlink::Pause: return QStringLiteral("pause");
    case LongBlink::TimeUp: return QStringLiteral("time-up");
    }
    return QString();
}

QString describe(const ShowStep& step, const ShowState& state) {
    QStringList out;
    if (step.timer == ShowStep::Timer::Start) out << QStringLiteral("timer start");
    if (step.timer == ShowStep::Timer::Stop) out << QStringLiteral("timer stop");
    if (step.endRecord) out << QStringLiteral("record %1").arg(*step.endRecord);
    if (step.draw) out << QStringLiteral("draw %1").arg(*step.draw);
    // The prompts' seconds when they are more than the one drawn (seconds caught up).
    const bool justTheDrawn = step.draw && step.promptsFirst == *step.draw && step.promptsLast == *step.draw;
    if (step.promptsFirst <= step.promptsLast && !justTheDrawn)
        out << QStringLiteral("prompts %1-%2").arg(step.promptsFirst).arg(step.promptsLast);
    if (step.timeUp) out << QStringLiteral("time-up");
    if (step.blink) out << QStringLiteral("blink ") + blinkName(*step.blink);
    if (out.isEmpty()) out << QStringLiteral("-");
    if (state.stoppedAtTimeUp()) out << QStringLiteral("{stopped}");
    if (state.paused()) out << QStringLiteral("{paused}");
    if (state.away())
        out << (state.awayDocument() == kDeck ? QStringLiteral("{away}") : QStringLiteral("{away %1}").arg(state.awayDocument()));
    return out.join(QLatin1Char(' '));
}

ShowState::Time seconds(double s) {
    return std::chrono::duration_cast<ShowState::Time>(std::chrono::duration<double>(s));
}

// Runs the events of a script and gives back the same script with the effects they had.
QString run(const QString& script, int duration) {
    ShowState state;
    double now = 100;       // the monotonic clock, in seconds
    double runStart = now;  // when the running timer delivered its second 0
    QStringList transcript;
    unsigned graceBefore = 0;  // the grace begun before the last one
    for (const QString& part : script.split(QStringLiteral(" | "))) {
        const QString event = part.section(QStringLiteral(" => "), 0, 0).trimmed();
        const QStringList words = event.split(QLatin1Char(' '));
        ShowStep step;
        if (words[0] == QLatin1String("at")) {
            now = runStart + words[1].toDouble();
            transcript << event;
            continue;
        }
        if (event == QLatin1String("start")) step = state.start(true);
        else if (event == QLatin1String("start0")) step = state.start(false);
        else if (words[0] == QLatin1String("sec")) {
            now = std::max(now, runStart + words[1].toInt());
            step = state.second(words[1].toInt(), duration, seconds(now));
        } else if (event == QLatin1String("time-up")) step = state.timeUp(false);
        else if (event == QLatin1String("time-up stop")) step = state.timeUp(true);
        else if (event == QLatin1String("pause")) step = state.pause(seconds(now));
        else if (event == QLatin1String("resume")) step = state.resume(seconds(now));
        else if (event == QLatin1String("reset")) step = state.reset();
        else if (words[0] == QLatin1String("leave")) {
            graceBefore = state.grace();
            step = state.leave(seconds(now), words.size() > 1 ? words[1] : kDeck);
        } else if (event == QLatin1String("back")) step = state.comeBack(seconds(now));
        else if (words[0] == QLatin1String("full") && words.size() == 2)
            step = state.awayFrom(words[1]) ? state.comeBack(seconds(now)) : state.replaced(seconds(now));
        else if (event == QLatin1String("ran out")) step = state.graceRanOut(seconds(now), state.grace());
        else if (event == QLatin1String("ran out earlier")) step = state.graceRanOut(seconds(now), graceBefore);
        else if (event == QLatin1String("end")) step = state.end(seconds(now));
        else if (event == QLatin1String("replaced")) step = state.replaced(seconds(now));
        else if (event == QLatin1String("closeall")) step = state.allClosed(seconds(now));
        else if (event == QLatin1String("quit")) step = state.quit(seconds(now));
        else return QStringLiteral("unknown event: ") + event;
        // A timer (re)started delivers its second 0 now.
        if (step.timer == ShowStep::Timer::Start) runStart = now;
        transcript << event + QStringLiteral(" => ") + describe(step, state);
    }
    return transcript.join(QStringLiteral(" | "));
}

}  // namespace

class TestShowState : public QObject {
    Q_OBJECT
private slots:
    void eventSequences_data() {
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("script");
        // Counting, the seconds the timer did not deliver, the time-up and the overtime.
        QTest::newRow("a show counts its seconds") << 600 <<
            "start => timer start | sec 0 => draw 0 | sec 1 => draw 1 | sec 2 => draw 2 | "
            "end => timer stop record 3 blink none";
        QTest::newRow("seconds passed unseen are acted on once") << 10 <<
            "start => timer start | sec 0 => draw 0 | sec 3 => draw 3 prompts 1-3 | "
            "sec 12 => draw 10 prompts 4-9 time-up | time-up => - | sec 13 => draw 13 | "
            "end => timer stop record 14 blink none";
        QTest::newRow("overtime goes on the record") << 8 <<
            "start => timer start | sec 0 => draw 0 | sec 8 => draw 8 prompts 1-7 time-up | time-up => - | "
            "sec 9 => draw 9 | sec 13 => draw 13 | at 13.2 | end => timer stop record 14 blink none";
        // "Stop timing and blink": the display stands at the time-up, the record goes on.
        QTest::newRow("stopping time-up: the overtime on screen goes on the record") << 8 <<
            "start => timer start | sec 0 => draw 0 | sec 8 => draw 8 prompts 1-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 13.2 | "
            "end => timer stop record 14 blink none";
        QTest::newRow("stopping time-up: a late second of the stopped run draws nothing") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | sec 9 => - {stopped} | "
            "at 9.5 | end => timer stop record 10 blink none";
        QTest::newRow("stopping time-up: a pause holds the overtime, the resume blinks the time-up again") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 10 | pause => blink pause {stopped} {paused} | "
            "at 20 | resume => blink time-up {stopped} | at 23.5 | end => timer stop record 14 blink none";
        QTest::newRow("stopping time-up: the grace holds the overtime, coming back blinks the time-up") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 9 | leave => - {stopped} {away} | "
            "at 19 | back => blink time-up {stopped} | at 20 | end => timer stop record 11 blink none";
        QTest::newRow("stopping time-up: a reset starts the show again, its record from the reset") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 30 | reset => timer start blink none | "
            "sec 0 => draw 0 | sec 30 => draw 8 prompts 1-7 time-up | time-up => - | "
            "end => timer stop record 9 blink none";
        QTest::newRow("stopping time-up, paused: a reset starts again and the pause shows") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | pause => blink pause {stopped} {paused} | "
            "reset => timer start blink pause {paused} | sec 0 => - {paused} | "
            "resume => blink none | sec 1 => draw 0";
        // The roads out of a stopped show: the next show is its own, a 0-second one included.
        QTest::newRow("stopping time-up, every document closed, a 0-second show and a reset") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 10 | "
            "closeall => timer stop record 11 blink none | start0 => - | reset => blink none";
        QTest::newRow("stopping time-up, replaced by a 0-second show, and a reset") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 10 | "
            "replaced => timer stop record 11 blink none | start0 => - | reset => blink none";
        QTest::newRow("stopping time-up, the show left and ended, a 0-second show and a reset") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 10 | "
            "end => timer stop record 11 blink none | start0 => - | reset => blink none";
        QTest::newRow("stopping time-up coming after its show ended, a 0-second show and a reset") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | end => timer stop record 8 blink none | "
            "time-up stop => timer stop blink time-up {stopped} | start0 => - | reset => blink none";
        QTest::newRow("stopping time-up, stopped by hand, started by hand") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | "
            "end => timer stop record 9 blink none | start => timer start | sec 0 => draw 0";
        QTest::newRow("stopping time-up: quit writes the seconds so far") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | "
            "time-up stop => timer stop blink time-up {stopped} | at 11.5 | quit => record 12 {stopped} | "
            "at 12 | end => timer stop record 13 blink none";
        // Held seconds: pause, grace, reset.
        QTest::newRow("a pause holds the count") << 600 <<
            "start => timer start | sec 0 => draw 0 | sec 5 => draw 5 prompts 1-5 | pause => blink pause {paused} | "
            "sec 6 => - {paused} | sec 9 => - {paused} | resume => blink none | sec 10 => draw 6 | "
            "pause => blink pause {paused} | pause => - {paused} | resume => blink none | resume => - | "
            "end => timer stop record 7 blink none";
        QTest::newRow("a reset starts the count again") << 600 <<
            "start => timer start | sec 0 => draw 0 | sec 5 => draw 5 prompts 1-5 | reset => blink none | "
            "sec 6 => draw 0 | sec 7 => draw 1 | end => timer stop record 2 blink none";
        QTest::newRow("a reset while paused shows the pause") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | pause => blink pause {paused} | "
            "reset => blink pause {paused} | sec 7 => - {paused} | resume => blink none | sec 8 => draw 0";
        QTest::newRow("the grace holds the count, the show comes back") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | leave => - {away} | sec 8 => - {away} | "
            "back => blink none | sec 9 => draw 6 | back => -";
        QTest::newRow("only a show on its full screen is paused") << 600 <<
            "pause => - | start => timer start | sec 5 => draw 5 prompts 0-5 | leave => - {away} | "
            "pause => - {away} | ran out => timer stop record 6 blink none | pause => - | "
            "start => timer start | leave => - {away} | back => blink none | pause => blink pause {paused} | "
            "end => timer stop record 0 blink none | pause => -";
        QTest::newRow("paused, left and back: the pause shows again") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | pause => blink pause {paused} | "
            "leave => - {paused} {away} | back => blink pause {paused}";
        QTest::newRow("every document closed as the grace ran out: the grace writes the record") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | leave => - {away} | "
            "ran out => timer stop record 6 blink none | closeall => timer stop";
        // The grace: which document's full screen brings the show back, and which grace may end it.
        QTest::newRow("the document the show left brings it back, another one replaces it") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | leave talk.odp => - {away talk.odp} | "
            "full talk.odp => blink none | leave talk.odp => - {away talk.odp} | "
            "full deck.pdf => timer stop record 6 blink none";
        QTest::newRow("a grace ends only a show still away in it") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | leave => - {away} | back => blink none | "
            "ran out => - | leave => - {away} | ran out earlier => - {away} | "
            "ran out => timer stop record 6 blink none | ran out => -";
        // Exit at time-up: the show may leave before the rest of a stopping time-up comes.
        QTest::newRow("stopping time-up while away: the overtime runs from the show's return") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | at 8.2 | leave => - {away} | "
            "time-up stop => timer stop blink time-up {stopped} {away} | at 18 | back => blink time-up {stopped} | "
            "at 19.5 | end => timer stop record 10 blink none";
        QTest::newRow("stopping time-up while away, the grace runs out: no overtime") << 8 <<
            "start => timer start | sec 8 => draw 8 prompts 0-7 time-up | at 8.2 | leave => - {away} | "
            "time-up stop => timer stop blink time-up {stopped} {away} | at 23 | "
            "ran out => timer stop record 9 blink none";
        QTest::newRow("every document closed while paused") << 600 <<
            "start => timer start | sec 5 => draw 5 prompts 0-5 | pause => blink pause {paused} | "
            "closeall => timer stop record 6 blink none | start => timer start | sec 0 => draw 0";
        QTest::newRow("a show with no timing keeps its record") << 0 <<
            "start0 => - | at 30 | end => timer stop record 0 blink none";
    }
    void eventSequences() {
        QFETCH(int, duration);
        QFETCH(QString, script);
        QCOMPARE(run(script, duration), script);
    }
};

QTEST_APPLESS_MAIN(TestShowState)
#include "test_show_state.moc"
