/*
 * Creates the seven forms without keeping the pointers returned by `new`; destruction goes through
 * Form1 to Form7 instead, in the reverse of the creation order.
 */
#include "app/startup.h"

#include "app/main_window.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"

void CreateForms() {
    new TForm1();
    new TForm2();
    new TForm3();
    new TForm4();
    new TForm5();
    new TForm6();
    new TForm7();
}

void DestroyForms() {
    delete Form7;
    delete Form6;
    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
}
