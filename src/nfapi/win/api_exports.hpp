// The functions bound from the API DLL, with the DLL that holds them.
#pragma once

#include <cstdint>

#include "nfapi/driver_records.hpp"
#include "nfapi/win/nfapi_api.hpp"

namespace talvex::nfapi::win {

using RegisterDriverExProc = std::int32_t(TALVEX_NF_CDECL*)(const char* serviceName, const char* driversPath);
using InitProc = std::int32_t(TALVEX_NF_CDECL*)(const char* serviceName, const HandlerTable* table);
using FreeProc = void(TALVEX_NF_CDECL*)();
using SetRulesExProc = std::int32_t(TALVEX_NF_CDECL*)(const RuleRecord* rules, std::int32_t count);
using UnregisterDriverProc = std::int32_t(TALVEX_NF_CDECL*)(const char* serviceName);
using GetDriverTypeProc = std::int32_t(TALVEX_NF_CDECL*)();

struct Exports {
  Module dll;  // declared first: destroyed last, after nothing can call the functions below
  InitProc initProc = nullptr;
  RegisterDriverExProc registerProc = nullptr;
  FreeProc freeProc = nullptr;
  SetRulesExProc rulesProc = nullptr;
  UnregisterDriverProc unregProc = nullptr;
  GetDriverTypeProc typeProc = nullptr;  // bound for completeness, never called
};

}  // namespace talvex::nfapi::win
