#pragma once
// Windows: "Panesight.dll" from the program's folder, bound with the system loader at
// the first query; every query of the process runs under one lock.

#include "tracking/WndInfoProvider.h"

class WindowsWndInfoProvider : public IWndInfoProvider {
public:
    explicit WindowsWndInfoProvider(QString folder = QString());
    bool GetWndsInfo(int mode, QList<WndInfo>& list) override;
    QString libraryPath() const;

private:
    using GetWndInfosFn = const char*(__cdecl*)(std::int32_t);
    using FreeMemoryFn = void(__cdecl*)(void*);
    void bindOnce();

    QString m_folder;
    GetWndInfosFn m_getWndInfos = nullptr;
    FreeMemoryFn m_freeMemory = nullptr;
};
