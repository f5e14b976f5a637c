#include "settings/AppConfigManager.h"
