#include "GuideWindowViewModel.h"

#include <atomic>

namespace {
std::atomic<GuideWindowViewModel*> g_instance{nullptr};
}

GuideWindowViewModel::GuideWindowViewModel() { g_instance.store(this); }

GuideWindowViewModel::~GuideWindowViewModel() {
    GuideWindowViewModel* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

GuideWindowViewModel* GuideWindowViewModel::Instance() { return g_instance.load(); }

void GuideWindowViewModel::SendMessage(const QString& message) {
    {
        std::lock_guard lock(m_mutex);
        m_received.insert(message);
    }
    m_cv.notify_all();
}

bool GuideWindowViewModel::WaitForMessage(const QString& message, std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait(lock, stop, [&] { return m_received.contains(message); })) return false;
    m_received.remove(message);
    return true;
}
