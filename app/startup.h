#pragma once
// The windows of the program: created once, in this order, and alive until the end.

// Form1 (which opens the port and sends the handshake while it is being created), then the six
// dialogs Form2 .. Form7.
void CreateForms();
// Dialogs first, then the main window, whose destruction closes the port.
void DestroyForms();
