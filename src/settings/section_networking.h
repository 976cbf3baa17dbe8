// The "Networking" section: the product's proxy and modem settings. Values are held as read,
// uninterpreted; the section is written back as held when modified.
#pragma once

#include "settings/section_model.h"

class CINISectionNetworking {
  public:
    AnsiString ErrorText;
    int Modified = 0;
    int ProxyEnabled = 0;
    int AllowModem = 0;
    AnsiString ProxyAddress;
    AnsiString ProxyDomain;
    AnsiString ProxyUsername;
    AnsiString ProxyPassword;

    int Read(TCustomIniFile* ini);
    int Write(TCustomIniFile* ini);

    static const MemberTable<CINISectionNetworking, 6> KeyTable;
};
