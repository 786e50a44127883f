#pragma once
// Our declarations of the wave and mixer part of the platform's multimedia library, as the voice engine
// uses it. The library itself (libwinmm.so, loaded by name as "winmm.dll") works on the PulseAudio server
// that runs (it never starts one):
// - Wave-in devices are the server's sources (a sink's monitor is none), wave-out devices its sinks; the
//   default comes first and WAVE_MAPPER names it. Names are the devices' descriptions, cut to 31 bytes.
// - Mixer i belongs to wave-in device i, mixer (wave-in count + j) to wave-out device j. A recording
//   mixer has a wave-in destination with a selector over its sources: the microphone line (this source,
//   with volume, mute and a boost switch: while this process keeps it on, the source's server volume is
//   the line's volume raised by 12 dB) and, when the default sink has a monitor, the wave-out mix (that monitor, with
//   volume); selecting an item makes its source the server's default. A play mixer has a speakers
//   destination with the sink's volume and mute. Volumes are 0-65535 for 0-100 % of the server's volume.
// - No server: no devices; opens fail with MMSYSERR_BADDEVICEID (MMSYSERR_NODRIVER for WAVE_MAPPER), and
//   controls of mixers whose server or device went away fail with MMSYSERR_NODRIVER.
// Tests can put a scriptable in-memory model in the server's place (below).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

using MMRESULT = UINT;
using MMVERSION = UINT;

struct HWAVEIN__ { int unused; };
struct HWAVEOUT__ { int unused; };
struct HMIXER__ { int unused; };
struct HMIXEROBJ__ { int unused; };
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;
using HMIXER = HMIXER__*;
using HMIXEROBJ = HMIXEROBJ__*;
using LPHWAVEIN = HWAVEIN*;
using LPHWAVEOUT = HWAVEOUT*;
using LPHMIXER = HMIXER*;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_INVALPARAM 11u
#define MIXERR_INVALLINE 1024u
#define MIXERR_INVALCONTROL 1025u

#define WAVE_MAPPER ((UINT)-1)
#define WAVE_FORMAT_PCM 1
#define CALLBACK_NULL 0x00000000u
#define MAXPNAMELEN 32
#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

#define MIXER_OBJECTF_HANDLE 0x80000000u
#define MIXER_OBJECTF_MIXER 0x00000000u
#define MIXER_OBJECTF_HMIXER (MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER)
#define MIXER_OBJECTF_WAVEOUT 0x10000000u
#define MIXER_OBJECTF_HWAVEOUT (MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEOUT)
#define MIXER_OBJECTF_WAVEIN 0x20000000u
#define MIXER_OBJECTF_HWAVEIN (MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEIN)

#define MIXER_GETLINEINFOF_DESTINATION 0x00000000u
#define MIXER_GETLINEINFOF_SOURCE 0x00000001u
#define MIXER_GETLINEINFOF_LINEID 0x00000002u
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003u

#define MIXER_GETLINECONTROLSF_ALL 0x00000000u
#define MIXER_GETLINECONTROLSF_ONEBYID 0x00000001u
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002u

#define MIXER_GETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXER_GETCONTROLDETAILSF_LISTTEXT 0x00000001u
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000u

#define MIXERLINE_COMPONENTTYPE_DST_FIRST 0x00000000u
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS (MIXERLINE_COMPONENTTYPE_DST_FIRST + 4)
#define MIXERLINE_COMPONENTTYPE_DST_HEADPHONES (MIXERLINE_COMPONENTTYPE_DST_FIRST + 5)
#define MIXERLINE_COMPONENTTYPE_DST_WAVEIN (MIXERLINE_COMPONENTTYPE_DST_FIRST + 7)
#define MIXERLINE_COMPONENTTYPE_SRC_FIRST 0x00001000u
#define MIXERLINE_COMPONENTTYPE_SRC_LINE (MIXERLINE_COMPONENTTYPE_SRC_FIRST + 2)
#define MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE (MIXERLINE_COMPONENTTYPE_SRC_FIRST + 3)
#define MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT (MIXERLINE_COMPONENTTYPE_SRC_FIRST + 8)

#define MIXERCONTROL_CT_CLASS_MASK 0xF0000000u
#define MIXERCONTROL_CT_CLASS_SWITCH 0x20000000u
#define MIXERCONTROL_CT_CLASS_FADER 0x50000000u
#define MIXERCONTROL_CT_CLASS_LIST 0x70000000u
#define MIXERCONTROL_CONTROLTYPE_ONOFF (MIXERCONTROL_CT_CLASS_SWITCH | 0x00010001u)
#define MIXERCONTROL_CONTROLTYPE_MUTE (MIXERCONTROL_CT_CLASS_SWITCH | 0x00010002u)
#define MIXERCONTROL_CONTROLTYPE_LOUDNESS (MIXERCONTROL_CT_CLASS_SWITCH | 0x00010004u)
#define MIXERCONTROL_CONTROLTYPE_VOLUME (MIXERCONTROL_CT_CLASS_FADER | 0x00030001u)
#define MIXERCONTROL_CONTROLTYPE_SINGLESELECT (MIXERCONTROL_CT_CLASS_LIST | 0x00070000u)
#define MIXERCONTROL_CONTROLTYPE_MUX (MIXERCONTROL_CT_CLASS_LIST | 0x00070001u)
#define MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT (MIXERCONTROL_CT_CLASS_LIST | 0x01070000u)
#define MIXERCONTROL_CONTROLTYPE_MIXER (MIXERCONTROL_CT_CLASS_LIST | 0x01070001u)

#define MIXERCONTROL_CONTROLF_UNIFORM 0x00000001u
#define MIXERCONTROL_CONTROLF_MULTIPLE 0x00000002u

struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
static_assert(sizeof(WAVEINCAPSA) == 48, "narrow wave-in capabilities are 48 bytes");

struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52, "narrow wave-out capabilities are 52 bytes");

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)

struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
  } Target;
};

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    } s;
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    } u;
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};

struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};
struct MIXERCONTROLDETAILS_LISTTEXTA {
  DWORD dwParam1;
  DWORD dwParam2;
  CHAR szName[MIXER_LONG_NAME_CHARS];
};

// Entry points, as the voice engine resolves them by name.
extern "C" {
using PFN_waveInGetNumDevs = UINT (*)();
using PFN_waveOutGetNumDevs = UINT (*)();
using PFN_waveInGetDevCapsA = MMRESULT (*)(UINT_PTR, WAVEINCAPSA*, UINT);
using PFN_waveOutGetDevCapsA = MMRESULT (*)(UINT_PTR, WAVEOUTCAPSA*, UINT);
using PFN_waveInOpen = MMRESULT (*)(LPHWAVEIN, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD);
using PFN_waveOutOpen = MMRESULT (*)(LPHWAVEOUT, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD);
using PFN_waveInClose = MMRESULT (*)(HWAVEIN);
using PFN_waveOutClose = MMRESULT (*)(HWAVEOUT);
using PFN_waveOutReset = MMRESULT (*)(HWAVEOUT);
using PFN_waveOutRestart = MMRESULT (*)(HWAVEOUT);
using PFN_mixerGetID = MMRESULT (*)(HMIXEROBJ, UINT*, DWORD);
using PFN_mixerOpen = MMRESULT (*)(LPHMIXER, UINT, DWORD_PTR, DWORD_PTR, DWORD);
using PFN_mixerClose = MMRESULT (*)(HMIXER);
using PFN_mixerGetLineInfoA = MMRESULT (*)(HMIXEROBJ, MIXERLINEA*, DWORD);
using PFN_mixerGetLineControlsA = MMRESULT (*)(HMIXEROBJ, MIXERLINECONTROLSA*, DWORD);
using PFN_mixerGetControlDetailsA = MMRESULT (*)(HMIXEROBJ, MIXERCONTROLDETAILS*, DWORD);
using PFN_mixerSetControlDetails = MMRESULT (*)(HMIXEROBJ, MIXERCONTROLDETAILS*, DWORD);

UINT waveInGetNumDevs();
UINT waveOutGetNumDevs();
MMRESULT waveInGetDevCapsA(UINT_PTR device, WAVEINCAPSA* caps, UINT size);
MMRESULT waveOutGetDevCapsA(UINT_PTR device, WAVEOUTCAPSA* caps, UINT size);
MMRESULT waveInOpen(LPHWAVEIN out, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD);
MMRESULT waveOutOpen(LPHWAVEOUT out, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD);
MMRESULT waveInClose(HWAVEIN wave);
MMRESULT waveOutClose(HWAVEOUT wave);
MMRESULT waveOutReset(HWAVEOUT wave);
MMRESULT waveOutRestart(HWAVEOUT wave);
MMRESULT mixerGetID(HMIXEROBJ object, UINT* id, DWORD flags);
MMRESULT mixerOpen(LPHMIXER out, UINT id, DWORD_PTR, DWORD_PTR, DWORD);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfoA(HMIXEROBJ object, MIXERLINEA* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ object, MIXERLINECONTROLSA* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);
}

// --- alert sounds -----------------------------------------------------------------------------------------
// PlaySoundW plays a RIFF/WAVE file (PCM 8, 16, 24 or 32 bits, or 32-bit float; 1 to 8 channels) on a
// player thread of the library, one sound at a time per process: a new sound replaces the one playing.
// - A null sound, or SND_PURGE, stops what plays (SND_PURGE with a name only when that file plays) and
//   returns TRUE once the device is closed.
// - SND_ASYNC returns as soon as the file is read and the device is open; SND_SYNC (0) returns after the
//   sound has been heard (or was stopped by another call).
// - SND_LOOP repeats until stopped and needs SND_ASYNC (without it: FALSE, the call would never return).
// - SND_NOSTOP: FALSE, and the playing sound goes on, while another sound plays.
// - No default system sound exists here: a sound that cannot be played returns FALSE with or without
//   SND_NODEFAULT, and leaves the playing sound alone. That covers a missing or unreadable file, a format
//   above, and a device that cannot be opened: with no sound server running both SND_SYNC and SND_ASYNC
//   return FALSE, as Windows does when the wave device fails to open. Sounds from memory, resources and
//   aliases are not supported (FALSE).
// - A file name without SND_FILENAME is taken as a file name too; hmod is ignored.
// The sound goes to the PulseAudio server when one is running (the library never starts one). Any thread.
#define SND_SYNC 0x00000000u
#define SND_ASYNC 0x00000001u
#define SND_NODEFAULT 0x00000002u
#define SND_MEMORY 0x00000004u
#define SND_LOOP 0x00000008u
#define SND_NOSTOP 0x00000010u
#define SND_PURGE 0x00000040u
#define SND_APPLICATION 0x00000080u
#define SND_NOWAIT 0x00002000u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u
#define SND_ALIAS_ID 0x00110000u

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);

// --- the scriptable mixer model, for tests ------------------------------------------------------------------
// Chosen by tests only, in place of the sound server. Mixer numbering as above. By default a recording mixer has a wave-in destination with a master volume and a mux selector over three sources
// (microphone with volume and boost, line-in with volume, wave-out mix with volume); a play mixer has a
// speakers destination with volume and mute and a wave-out source with volume. Values are 0-65535 / 0-1.
extern "C" {
// Puts a fresh model in place of the sound server; Winmm_UseSoundServerForTesting goes back.
void Winmm_UseModelForTesting();
void Winmm_UseSoundServerForTesting();
void Winmm_SetDevicesForTesting(int waveInCount, int waveOutCount);
// Names a model device (capture nonzero: a wave-in device); an empty name too.
void Winmm_SetDeviceNameForTesting(int capture, int index, const char* name);
// 0 when no such control exists.
DWORD Winmm_FindControlForTesting(UINT mixer, DWORD componentType, DWORD controlType);
void Winmm_RemoveControlForTesting(DWORD controlId);
// Sets or reads the first channel value of a control (a mux item with `item` >= 0).
void Winmm_SetValueForTesting(DWORD controlId, int item, DWORD value);
DWORD Winmm_GetValueForTesting(DWORD controlId, int item);
// Renames every selector item (list texts no longer match source names).
void Winmm_RenameSelectorItemsForTesting(UINT mixer, const char* prefix);
int Winmm_OpenHandleCountForTesting();
}
