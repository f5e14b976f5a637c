#include "app/WebService.h"

#include "base/ExceptionText.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "base/FireAndForget.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QFuture>
#include <source_location>

void WebService::StartWebService() {
    Config& cfg = AppConfigManager::RunConfig();
    WebServer::ReadyWebServerResources(cfg.NetIP(), cfg.NetPort());
    // Nobody waits for the start; a failure only reaches the main log.
    const std::source_location caller = std::source_location::current();
    WebServer::Start(cfg.NetPort()).onFailed(QCoreApplication::instance(), [caller](const std::exception& ex) {
        Log::Error(TaskExtensions::failureText(caller, tv::exceptionFullText(ex)));
        return 0;
    });
    WebServer::GetAllLocalIPAddressesAsync();
}
