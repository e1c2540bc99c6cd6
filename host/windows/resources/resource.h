// Resource identifiers of tarvelo_kiosko.exe.
#ifndef TARVELO_HOST_RESOURCE_H
#define TARVELO_HOST_RESOURCE_H

#define IDI_APP_ICON 101

#endif
