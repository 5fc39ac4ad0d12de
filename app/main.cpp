// vesk: a photograph full-screen, rippling under falling drops and panning
// slowly sideways, until Esc, a mouse button or a mouse movement ends it.
#include "app/main_form.h"
#include "gl/fp_mode.h"
#include "platform/forms.h"

int main() {
    if (!FloatingPointModeWasSetAtStart()) SetFloatingPointMode();
    platform::App.Initialize();
    platform::App.SetTitle("Vesk");
    TmForm form;
    mForm = &form;
    platform::App.CreateForm(form);
    platform::App.Run();
    mForm = nullptr;
    return 0;
}
