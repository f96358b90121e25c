// "main.savesound": the "Save Sound" dialog that starts a WAV or VTX recording, and at the
// next press the end of it, with the "Save VTX - Properties" dialog for a VTX file.
#pragma once
#include "host/forms.h"
#include "sound/recorder.h"

// Starts a recording when none runs, else finishes the running one.
void sound_recording_dialog();
// The properties sheet: one page of fields over `props`.
FormSheet vtx_properties_sheet(VtxProperties& props, std::string& year_text);
