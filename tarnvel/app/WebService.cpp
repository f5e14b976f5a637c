#include "app/WebService.h"

#include "base/ExceptionText.h"
#include "base/FireAndForget.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "controls/MessageBox.h"
#include "remote/WebServer.h"
#include "settings/AppConfigManager.h"

#include <QCoreApplication>
#include <QFuture>
#include <source_location>

void WebService::StartWebService() {
    // Messages of the web root (e.g. config.js could not be written) reach the user in a
    // message box with an OK button; nobody waits for it.
    WebServer::setMessageHook([](const QString& text) {
        ui::post([text] {
            try {
                MessageBox::ShowModalAsync(text, 2);
            } catch (const std::exception& ex) {
                Log::Error(QStringLiteral("[updateNetCfg] ") + tv::exceptionFullText(ex));
            }
        });
    });
    Config& cfg = AppConfigManager::RunConfig();
    WebServer::ReadyWebServerResources(cfg.NetIP(), cfg.NetPort());
    // Nobody waits for the start; a failure only reaches the main log.
    const std::source_location caller = std::source_location::current();
    WebServer::Start(cfg.NetPort()).onFailed(QCoreApplication::instance(), [caller](const std::exception& ex) {
        TaskExtensions::logFailure(caller, tv::exceptionFullText(ex));
        return 0;
    });
    WebServer::GetAllLocalIPAddressesAsync();
}
