// corvane: bridges a Motorola DMR repeater to a DMR master.
#include "bridge/master_reader.hpp"
#include "core/corvane.hpp"
#include "dmr/AMBEplus2_33.hpp"
#include "master/listener.hpp"
#include "master/rdac.hpp"
#include "motorola/control_packets.hpp"
#include "motorola/link_reader.hpp"

int main() {
    corvane::StartupHooks hooks;
    hooks.init_golay = corvane::init_Golay_23_12;
    hooks.sign_templates = corvane::sign_control_templates;
    hooks.threads[0] = corvane::send_voice_to_hytera;
    hooks.threads[1] = corvane::repeater_rdac;
    hooks.threads[2] = corvane::localrepeater_handler;
    hooks.threads[3] = corvane::send_voice_to_motorola;
    return corvane::daemon_main(hooks);
}
