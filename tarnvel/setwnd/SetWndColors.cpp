// Colours, fonts and the blink-style preview: every choice goes into the running settings at
// once, so the clock follows it before OK.

#include "setwnd/SetWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "clock/ClockWndHelper.h"
#include "settings/AppConfigManager.h"
#include "settings/Config.h"
#include "settings/FontData.h"
#include "settings/PromptSettings.h"
#include "settings/WindowRect.h"
#include "setwnd/CPickerDialog.h"
#include "setwnd/ColorTexts.h"
#include "setwnd/FontDialog.h"
#include "timing/MissionCenter.h"

#include <QTimer>

#include <memory>
#include <mutex>

namespace {

// Opens the colour dialog over the settings window. Gives the chosen colour text, or none
// after Cancel, the close button, or an OK on a text that is no colour (an empty or cut
// box): a colour setting never holds such a text.
std::optional<QString> chooseColor(SetWnd* window, const QString& current, const char* nameKey) {
    CPickerDialog dialog(current, Localizer::Instance()[nameKey], window);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted || !dialog.ColorText) return std::nullopt;
    if (!tv::isHexColorText(*dialog.ColorText)) return std::nullopt;
    return dialog.ColorText;
}

// One of the five colours a colour scheme is made of: chosen, then the scheme list follows.
void chooseSchemeColor(SetWnd* window, QString (Config::*get)() const, void (Config::*set)(const QString&), const char* nameKey) {
    Config* c = window->MWConfig();
    if (auto chosen = chooseColor(window, (c->*get)(), nameKey)) {
        (c->*set)(*chosen);
        window->updateColorSchemeName();
    }
}

void chooseFont(SetWnd* window, const std::shared_ptr<FontData>& font, const char* nameKey, const QString& sample) {
    if (!font) return;
    FontDialog dialog(font->FontFamily(), font->FontSize(), font->FontWeight(), font->IsItalic(), font->IsUnderline(),
                      Localizer::Instance()[nameKey], sample, window);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.showModal() != QStringLiteral("OK")) return;
    font->setFontFamily(dialog._FontFamily);
    font->setFontSize(dialog._FontSize);
    font->setFontWeight(dialog._FontWeight);
    font->setIsItalic(dialog.IsItalic);
    font->setIsUnderline(dialog.IsUnderline);
}

}  // namespace

void SetWnd::OnWndForeColorClick() { chooseSchemeColor(this, &Config::WndForeColor, &Config::setWndForeColor, "ForegroundColor_SetWnd"); }
void SetWnd::OnWndBackColorClick() { chooseSchemeColor(this, &Config::WndBackColor, &Config::setWndBackColor, "BackgroundColor_SetWnd"); }
void SetWnd::OnWndAlertColorClick() { chooseSchemeColor(this, &Config::AlertForeColor, &Config::setAlertForeColor, "AlertForeground_SetWnd"); }
void SetWnd::OnWndAlertBGColorClick() { chooseSchemeColor(this, &Config::AlertBackColor, &Config::setAlertBackColor, "AlertBackground_SetWnd"); }
void SetWnd::OnWndBGBlinkColorClick() { chooseSchemeColor(this, &Config::BlinkBackColor, &Config::setBlinkBackColor, "BlinkBackground_SetWnd"); }

void SetWnd::SyncForeColor() {
    m_config->setAlertForeColor(m_config->WndForeColor());
    updateColorSchemeName();
}

void SetWnd::SyncBackColor() {
    m_config->setAlertBackColor(m_config->WndBackColor());
    updateColorSchemeName();
}

void SetWnd::OnPromptFontColor1Click() {
    const auto prompt = m_config->Prompt1();
    if (auto c = chooseColor(this, prompt->PromptFontColor(), "ForegroundColor_SetWnd")) prompt->setPromptFontColor(*c);
}

void SetWnd::OnPromptFontColor2Click() {
    const auto prompt = m_config->Prompt2();
    if (auto c = chooseColor(this, prompt->PromptFontColor(), "ForegroundColor_SetWnd")) prompt->setPromptFontColor(*c);
}

void SetWnd::OnSelectFont() { chooseFont(this, m_config->WndShowFont(), "timerNumber_SetWndStr", QStringLiteral("08:00")); }

void SetWnd::OnPageInfoFontClick() { chooseFont(this, m_config->PageInfoFont(), "PageInfo_SetWndStr", QStringLiteral("8/31")); }

// ---- blink-style preview ----
//
// The preview blinks the clock window itself on the UI thread: one frame, then a single-shot
// timer armed for the phase's time, so it holds no pool thread and never blocks the UI.

namespace {

struct BlinkPreview {
    QTimer timer;
    bool phase = true;
    bool ended = false;
};

std::mutex g_previewLock;
std::shared_ptr<BlinkPreview> g_preview;  // present while a preview runs

// A wait below 1 ms (the settings file may hold one) would redraw without pause.
constexpr int kShortestPhaseMs = 50;

void renderPreview(bool phase) {
    Config& c = AppConfigManager::RunConfig();
    MissionCenter* engine = MissionCenter::Instance();
    const QString text = engine ? engine->curWndText() : QString();
    tv::ClockRenderRequest r = tv::renderRequestFor(c, text);
    r.blinkBorder = phase;
    ClockWndHelper::SetWndImage(std::move(r));
}

// Ends a preview: the clock is drawn once more in the off phase, without blink decoration.
void endPreview(const std::shared_ptr<BlinkPreview>& p) {
    if (!p || p->ended) return;
    p->ended = true;
    p->timer.stop();
    try {
        renderPreview(false);
    } catch (const std::exception& ex) {
        Log::Warning(QStringLiteral("[SetWnd.closeBlinkPreview]"), ex);
    }
}

void previewFrame(const std::shared_ptr<BlinkPreview>& p) {
    if (p->ended) return;
    try {
        renderPreview(p->phase);
        const Config& c = AppConfigManager::RunConfig();
        const int ms = p->phase ? c.BlinkShowMS() : c.BlinkHideMS();
        p->timer.start(ms < 1 ? kShortestPhaseMs : ms);
    } catch (...) {
        endPreview(p);
    }
}

}  // namespace

void SetWnd::OnStylePreview() {
    {
        std::lock_guard lock(g_previewLock);
        if (!g_preview) {
            auto p = std::make_shared<BlinkPreview>();
            p->timer.setSingleShot(true);
            QObject::connect(&p->timer, &QTimer::timeout, [weak = std::weak_ptr<BlinkPreview>(p)] {
                if (auto p = weak.lock()) {
                    p->phase = !p->phase;
                    previewFrame(p);
                }
            });
            g_preview = p;
            ui::post([p] { previewFrame(p); });
            return;
        }
    }
    closeBlinkPreview();
}

void SetWnd::closeBlinkPreview() {
    std::shared_ptr<BlinkPreview> p;
    {
        std::lock_guard lock(g_previewLock);
        p = std::exchange(g_preview, nullptr);
    }
    if (!p) return;
    if (ui::isUiThread()) endPreview(p);
    else ui::post([p] { endPreview(p); });
}

bool SetWnd::blinkPreviewRunning() {
    std::lock_guard lock(g_previewLock);
    return g_preview != nullptr;
}
