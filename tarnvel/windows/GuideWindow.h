#pragma once
// The first-run guide window and the service that opens it.

#include <QWidget>
#include <memory>

class GuideWindowViewModel;
class QLabel;
class QMouseEvent;

namespace tv {
class DialogFrame;
}

class GuideWindow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the view model; it lives as long as the window.
    explicit GuideWindow(std::unique_ptr<GuideWindowViewModel> viewModel);
    ~GuideWindow() override;

    GuideWindowViewModel* viewModel() const { return m_viewModel.get(); }
    QLabel* GuideTextBlock = nullptr;

    void CloseButton_Click();
    void TitleBar_PointerPressed(QMouseEvent* e);

private:
    std::unique_ptr<GuideWindowViewModel> m_viewModel;
    tv::DialogFrame* m_frame = nullptr;
};

class GuideWindowService {
public:
    // Closes a guide that is still open, opens a new one with a fresh view model and shows
    // it without waiting (UI thread).
    static void ShowGuide();
    // The open guide window, or none.
    static GuideWindow* Current();
};
