#pragma once
// The built-in colour schemes of the clock: a localized name and the five clock
// colours of Config. The last scheme stands for custom colours.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class ColorScheme {
public:
    ColorScheme(QString name, QString wndBackColor, QString wndForeColor, QString alertBackColor,
                QString alertForeColor, QString blinkBackColor);

    const QString& Name() const { return m_name; }
    const QString& WndBackColor() const { return m_wndBackColor; }
    const QString& WndForeColor() const { return m_wndForeColor; }
    const QString& AlertBackColor() const { return m_alertBackColor; }
    const QString& AlertForeColor() const { return m_alertForeColor; }
    const QString& BlinkBackColor() const { return m_blinkBackColor; }

    using List = QList<ColorScheme>;

    // The current list (built on first read). A rebuild replaces the list as a whole,
    // so a list once taken stays complete.
    static std::shared_ptr<const List> DefaultSchemes();
    // The interface-language text of Name_ColorScheme split at "|" (empty pieces kept).
    static QStringList GetColorSchemeNames();
    // Builds a new list from the names and the built-in colours and makes it current.
    static void InitializeDefaultSchemes();
    // Index of the first scheme whose five colours equal these (ignoring letter case),
    // else the last index (the custom entry).
    static int GetSelIndex(const QString& wndBackColor, const QString& wndForeColor, const QString& alertBackColor,
                           const QString& alertForeColor, const QString& blinkBackColor);

    // Number of built-in schemes (the custom entry included).
    static constexpr int BuiltInCount = 23;

private:
    QString m_name, m_wndBackColor, m_wndForeColor, m_alertBackColor, m_alertForeColor, m_blinkBackColor;
};

// The class-wide change notice of ColorScheme: StaticPropertyChanged("DefaultSchemes")
// after every rebuild (raised on the thread that changed the language).
class ColorSchemeEvents : public QObject {
    Q_OBJECT
public:
    static ColorSchemeEvents* instance();

signals:
    void StaticPropertyChanged(const QString& name);

private:
    ColorSchemeEvents() = default;
    friend class ColorScheme;
    void OnStaticLocalizerPropertyChanged(const QString& name);
};
