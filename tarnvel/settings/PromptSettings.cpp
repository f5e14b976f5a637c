/*
 * Copies the prompt settings row by row through the target's setters.
 */
#include "settings/PromptSettings.h"

#include <stdexcept>

void PromptSettings::CopyTo(PromptSettings* target) const {
    if (!target) throw std::invalid_argument("target");
    TV_PROMPT_SETTINGS(TV_SETTING_COPY)
}
