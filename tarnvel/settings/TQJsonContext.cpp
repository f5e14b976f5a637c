#include "settings/TQJsonContext.h"

#include "settings/Config.h"

const TQJsonContext& TQJsonContext::Default() {
    static const TQJsonContext context;
    return context;
}
