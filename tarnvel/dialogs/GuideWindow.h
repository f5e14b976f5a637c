#pragma once
// The first-run guide window and the service that opens it.

#include <QWidget>
#include <memory>

class GuideWindowViewModel;
class QCheckBox;
class QLabel;
class QMouseEvent;

namespace tv {
class DialogFrame;
}

class GuideWindow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the view model (its data context); it lives as long as the window.
    explicit GuideWindow(std::unique_ptr<GuideWindowViewModel> viewModel);
    ~GuideWindow() override;

    GuideWindowViewModel* viewModel() const { return m_viewModel.get(); }
    // Shows the view model's DisplayText.
    QLabel* GuideTextBlock = nullptr;
    // "Show Guide": the ShowIntroWnd setting, both ways.
    QCheckBox* ShowGuideCheck = nullptr;

    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

signals:
    // The window has closed (raised once, before the view model is told).
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void onViewModelChanged(const QString& name);

    std::unique_ptr<GuideWindowViewModel> m_viewModel;
    tv::DialogFrame* m_frame = nullptr;
    bool m_closed = false;
};

class GuideWindowService {
public:
    // Closes a guide that is still open, opens a new one with a fresh view model, shows it
    // without owner and starts its script in the background (UI thread; returns at once).
    static void ShowGuide();
    // The open guide window, or none.
    static GuideWindow* Current();
};
