#include "updater/updater.h"

namespace corvan::updater {

// Placeholders, filled in by the update coordinator; until then the page's update requests do nothing.
void Updater::check_for_updates(bool /*user_initiated*/) {}

void Updater::install_app_update() {}

void Updater::resend_update_status() {}

}  // namespace corvan::updater
