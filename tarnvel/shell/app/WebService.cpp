/*
 * Starts the web server from the running configuration: resources are prepared for the address and
 * port before the server starts on that port, and the local addresses are requested without
 * waiting for the start.
 */
#include "shell/app/WebService.h"

#include "platform/ExceptionText.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"
#include "shell/Log.h"

#include <QCoreApplication>
#include <QFuture>

void WebService::StartWebService() {
    Config& cfg = AppConfigManager::RunConfig();
    WebServer::ReadyWebServerResources(cfg.NetIP(), cfg.NetPort());
    // Nobody waits for the start; a failure only reaches the main log.
    WebServer::Start(cfg.NetPort()).onFailed(QCoreApplication::instance(), [](const std::exception& ex) {
        Log::Error(QStringLiteral("[FireAndForget 异常] 触发位置: WebService.cpp (StartWebService)\n异常详情: ") +
                   tv::exceptionFullText(ex));
        // onFailed needs a result that fits the future's value type.
        return 0;
    });
    WebServer::GetAllLocalIPAddressesAsync();
}
