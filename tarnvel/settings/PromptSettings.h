#pragma once
// The settings of one prompt before the end of a show (Config::Prompt1 / Prompt2).

#include "settings/RecordSupport.h"

#include <QObject>
#include <QString>

#include <atomic>

class PromptSettings : public QObject {
    Q_OBJECT
public:
    PromptSettings();
    // All defaults, then AdvanceSeconds set through its setter.
    explicit PromptSettings(int advanceSeconds);

    bool Enabled() const;
    void setEnabled(bool value);
    int AdvanceSeconds() const;
    void setAdvanceSeconds(int value);
    bool BlinkWnd() const;
    void setBlinkWnd(bool value);
    int BlinkWndSecond() const;
    void setBlinkWndSecond(int value);
    bool BlinkText() const;
    void setBlinkText(bool value);
    bool ChangePromptFontColor() const;
    void setChangePromptFontColor(bool value);
    QString PromptFontColor() const;
    void setPromptFontColor(const QString& value);
    bool BlinkBackground() const;
    void setBlinkBackground(bool value);
    bool PlayMusic() const;
    void setPlayMusic(bool value);
    int PlayMusicSecond() const;
    void setPlayMusicSecond(int value);
    QString MusicFile() const;
    void setMusicFile(const QString& value);

    // Copies every value into target through its setters; a null target throws
    // std::invalid_argument("target") before anything is copied.
    void CopyTo(PromptSettings* target) const;
    void Dispose() {}

signals:
    void PropertyChanged(const QString& name);

private:
    template <typename T>
    bool SetField(std::atomic<T>& field, T value, const char* name);
    bool SetField(tv::GuardedText& field, const QString& value, const char* name);

    std::atomic<bool> m_Enabled{false};
    std::atomic<int> m_AdvanceSeconds{180};
    std::atomic<bool> m_BlinkWnd{true};
    std::atomic<int> m_BlinkWndSecond{10};
    std::atomic<bool> m_BlinkText{false};
    std::atomic<bool> m_ChangePromptFontColor{false};
    tv::GuardedText m_PromptFontColor{QStringLiteral("#ffffff")};
    std::atomic<bool> m_BlinkBackground{true};
    std::atomic<bool> m_PlayMusic{false};
    std::atomic<int> m_PlayMusicSecond{0};
    tv::GuardedText m_MusicFile{QStringLiteral("")};
};
