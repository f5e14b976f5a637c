#pragma once
// A one-row strip of icons between two round buttons that scroll it sideways. Hosts fill
// Items(); the strip follows every change at once. UI thread only.

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

struct IconItem {
    QImage IconImage;
    QString Description;
};

// The observable list behind the strip.
class IconItemList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Add(const IconItem& item) { Insert(int(m_items.size()), item); }
    void Insert(int index, const IconItem& item);
    void RemoveAt(int index);
    void Clear();
    int Count() const { return int(m_items.size()); }
    const IconItem& at(int index) const { return m_items.at(index); }

signals:
    void Changed();

private:
    QList<IconItem> m_items;
};

class IconScroller : public QWidget {
    Q_OBJECT
public:
    explicit IconScroller(QWidget* parent = nullptr);

    // Created with the control and never replaced.
    IconItemList& Items() { return *m_items; }

    void LeftBtn_Click();
    void RightBtn_Click();

    QPushButton* LeftBtn() const { return m_left; }
    QPushButton* RightBtn() const { return m_right; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The icon buttons now in the strip, in order.
    QList<QPushButton*> iconButtons() const;

private:
    void rebuild();

    IconItemList* m_items = nullptr;
    QPushButton* m_left = nullptr;
    QPushButton* m_right = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_row = nullptr;
};
