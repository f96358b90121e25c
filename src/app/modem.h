// The emulated modem's host side: the serial port behind the UART.
#pragma once

// Apply configuration: opens the host device `path` ("Modem"), closing the one open before;
// nothing happens when it is the one already open, and "" only closes. A failure is printed
// and clears "Modem".
void modem_open(const char* path);
// Once per frame while a port is open: hands the waiting bytes to the host and takes what
// arrived, without waiting.
void modem_exchange();
// Exit path.
void modem_close();
