#include "settings/PromptSettings.h"

#include <stdexcept>

PromptSettings::PromptSettings() = default;

PromptSettings::PromptSettings(int advanceSeconds) { setAdvanceSeconds(advanceSeconds); }

template <typename T>
bool PromptSettings::SetField(std::atomic<T>& field, T value, const char* name) {
    if (field.exchange(value) == value) return false;
    emit PropertyChanged(QString::fromLatin1(name));
    return true;
}

bool PromptSettings::SetField(tv::GuardedText& field, const QString& value, const char* name) {
    if (!field.set(value)) return false;
    emit PropertyChanged(QString::fromLatin1(name));
    return true;
}

bool PromptSettings::Enabled() const { return m_Enabled; }
void PromptSettings::setEnabled(bool v) { SetField(m_Enabled, v, "Enabled"); }
int PromptSettings::AdvanceSeconds() const { return m_AdvanceSeconds; }
void PromptSettings::setAdvanceSeconds(int v) { SetField(m_AdvanceSeconds, v, "AdvanceSeconds"); }
bool PromptSettings::BlinkWnd() const { return m_BlinkWnd; }
void PromptSettings::setBlinkWnd(bool v) { SetField(m_BlinkWnd, v, "BlinkWnd"); }
int PromptSettings::BlinkWndSecond() const { return m_BlinkWndSecond; }
void PromptSettings::setBlinkWndSecond(int v) { SetField(m_BlinkWndSecond, v, "BlinkWndSecond"); }
bool PromptSettings::BlinkText() const { return m_BlinkText; }
void PromptSettings::setBlinkText(bool v) { SetField(m_BlinkText, v, "BlinkText"); }
bool PromptSettings::ChangePromptFontColor() const { return m_ChangePromptFontColor; }
void PromptSettings::setChangePromptFontColor(bool v) { SetField(m_ChangePromptFontColor, v, "ChangePromptFontColor"); }
QString PromptSettings::PromptFontColor() const { return m_PromptFontColor.get(); }
void PromptSettings::setPromptFontColor(const QString& v) { SetField(m_PromptFontColor, v, "PromptFontColor"); }
bool PromptSettings::BlinkBackground() const { return m_BlinkBackground; }
void PromptSettings::setBlinkBackground(bool v) { SetField(m_BlinkBackground, v, "BlinkBackground"); }
bool PromptSettings::PlayMusic() const { return m_PlayMusic; }
void PromptSettings::setPlayMusic(bool v) { SetField(m_PlayMusic, v, "PlayMusic"); }
int PromptSettings::PlayMusicSecond() const { return m_PlayMusicSecond; }
void PromptSettings::setPlayMusicSecond(int v) { SetField(m_PlayMusicSecond, v, "PlayMusicSecond"); }
QString PromptSettings::MusicFile() const { return m_MusicFile.get(); }
void PromptSettings::setMusicFile(const QString& v) { SetField(m_MusicFile, v, "MusicFile"); }

void PromptSettings::CopyTo(PromptSettings* target) const {
    if (!target) throw std::invalid_argument("target");
    target->setEnabled(Enabled());
    target->setAdvanceSeconds(AdvanceSeconds());
    target->setBlinkWnd(BlinkWnd());
    target->setBlinkWndSecond(BlinkWndSecond());
    target->setBlinkText(BlinkText());
    target->setChangePromptFontColor(ChangePromptFontColor());
    target->setPromptFontColor(PromptFontColor());
    target->setBlinkBackground(BlinkBackground());
    target->setPlayMusic(PlayMusic());
    target->setPlayMusicSecond(PlayMusicSecond());
    target->setMusicFile(MusicFile());
}
