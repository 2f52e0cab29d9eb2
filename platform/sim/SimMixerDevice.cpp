/*
 * Answers mixer queries by copying the simulated mixer's description into the caller's mm
 * structures, and hands value changes to the driver. The queries and the set call first go through
 * LossOrFault, so a lost handle or an injected fault ends the call before the description is
 * looked at. The reads then run inside a WithMixer callback, and pointers found in the mixer are
 * used only there. No copy of the description is kept here, so each read asks the driver for it
 * again.
 */
#include "platform/sim/SimMixerDevice.h"

#include <optional>
#include <string>

#include "platform/sim/CopyName.h"

namespace kolebnik::sim {
namespace {

// Destination and source come by value because the caller reads them from the same record that out
// refers to. A missing source is written as dwSource 0, the same as the first source, so the line
// ID tells the two apart: destination 1 itself gives 0x10000, its source 0 gives 0x10001.
void FillLine(mm::MIXERLINEA& out, const SimLine& line, mm::DWORD destination,
              std::optional<mm::DWORD> source, const std::string& fullName,
              const std::string& shortName, std::size_t connections) {
    out.dwDestination = destination;
    out.dwSource = source.value_or(0);
    out.dwLineID = SimMixer::LineId(destination, source);
    out.fdwLine = 0;
    out.dwUser = 0;
    out.dwComponentType = line.componentType;
    out.cChannels = line.channels;
    out.cConnections = static_cast<mm::DWORD>(connections);
    out.cControls = static_cast<mm::DWORD>(line.controls.size());
    CopyName(out.szShortName, shortName);
    CopyName(out.szName, fullName);
}

std::string KindName(const SimControl& control) {
    if (control.IsVolume()) {
        return "Volume";
    }
    if (control.IsMute()) {
        return "Mute";
    }
    return control.IsPeak() ? "Peak" : "Control";
}

void FillControl(mm::MIXERCONTROLA& out, const SimControl& control, const SimLine& line) {
    // An unnamed control takes its line's name, so a mute on "Master" becomes "Master Mute".
    const std::string name =
        control.name.empty() ? line.name + " " + KindName(control) : control.name;
    out = {};
    out.cbStruct = sizeof(mm::MIXERCONTROLA);
    out.dwControlID = control.id;
    out.dwControlType = control.type;
    CopyName(out.szShortName, name);
    CopyName(out.szName, name);
    // The lower bound stays at the 0 left by clearing the record. cSteps counts the values in the
    // range: 65536 for a volume, 32769 for a peak meter. A mute reports 0, and other types share
    // the volume's range.
    out.lMaximum = control.IsMute() ? 1 : control.IsPeak() ? 32768 : 65535;
    out.cSteps = control.IsMute() ? 0 : static_cast<mm::DWORD>(out.lMaximum) + 1;
}

mm::DWORD* Values(const mm::MIXERCONTROLDETAILS& details) {
    return static_cast<mm::DWORD*>(details.paDetails);
}

}  // namespace

SimMixerDevice::SimMixerDevice(DriverSide& driver, mm::UINT mixerId, mm::MixerPort& port)
    : driver_(driver), mixerId_(mixerId), port_(port) {}

// Reports the handle even after Close, so one dropped without Close also leaves the driver, and
// MixerClosed can come twice for the same handle.
SimMixerDevice::~SimMixerDevice() {
    driver_.MixerClosed(this);
}

void SimMixerDevice::Close() {
    // The wait comes first, so a close that is held has not yet reported the handle as closed.
    driver_.WaitIfHeld(Op::MixerClose);
    driver_.MixerClosed(this);
}

// Loss wins over a fault: once lost, the handle no longer asks the driver for one.
mm::MMRESULT SimMixerDevice::LossOrFault(Op op) const {
    return lost_ ? SIMERR_DISCONNECTED : driver_.TakeFault(op);
}

mm::MMRESULT SimMixerDevice::GetLineInfo(mm::MIXERLINEA& line, mm::DWORD flags) {
    if (const mm::MMRESULT fault = LossOrFault(Op::MixerGetLineInfo)) {
        return fault;
    }
    return driver_.WithMixer(mixerId_, [&](const SimMixer& mixer) {
        if (line.dwDestination >= mixer.destinations.size()) {
            return mm::MIXERR_INVALLINE;
        }
        const SimDestination& destination = mixer.destinations[line.dwDestination];
        // A flag value other than this one is answered as a source query, with dwDestination and
        // dwSource both used as indexes.
        if (flags == mm::MIXER_GETLINEINFOF_DESTINATION) {
            FillLine(line, destination.line, line.dwDestination, std::nullopt, destination.name,
                     destination.line.name, destination.sources.size());
            return mm::MMSYSERR_NOERROR;
        }
        if (line.dwSource >= destination.sources.size()) {
            return mm::MIXERR_INVALLINE;
        }
        const SimLine& source = destination.sources[line.dwSource];
        FillLine(line, source, line.dwDestination, line.dwSource, source.name, source.name, 0);
        return mm::MMSYSERR_NOERROR;
    });
}

mm::MMRESULT SimMixerDevice::GetLineControls(mm::MIXERLINECONTROLSA& controls,
                                             mm::DWORD /*flags*/) {
    if (const mm::MMRESULT fault = LossOrFault(Op::MixerGetLineControls)) {
        return fault;
    }
    return driver_.WithMixer(mixerId_, [&](const SimMixer& mixer) {
        const SimLine* line = mixer.FindLine(controls.dwLineID);
        if (line == nullptr) {
            return mm::MIXERR_INVALLINE;
        }
        // All of a line's controls are asked for at once, and there must be some.
        if (controls.cControls == 0 || controls.cControls != line->controls.size()) {
            return mm::MMSYSERR_INVALPARAM;
        }
        for (std::size_t i = 0; i < line->controls.size(); ++i) {
            FillControl(controls.pamxctrl[i], line->controls[i], *line);
        }
        return mm::MMSYSERR_NOERROR;
    });
}

mm::MMRESULT SimMixerDevice::GetControlDetails(mm::MIXERCONTROLDETAILS& details,
                                               mm::DWORD /*flags*/) {
    if (const mm::MMRESULT fault = LossOrFault(Op::MixerGetControlDetails)) {
        return fault;
    }
    return driver_.WithMixer(mixerId_, [&](const SimMixer& mixer) {
        const SimControl* control = mixer.FindControl(details.dwControlID);
        if (control == nullptr) {
            return mm::MIXERR_INVALCONTROL;
        }
        // The count is checked against the stored values while the copy reads LiveValues, which
        // must therefore return at least as many. With two values, cChannels 0, 1 and 2 pass and 3
        // is refused.
        if (details.cMultipleItems != 0 || details.cChannels > control->values.size()) {
            return mm::MMSYSERR_INVALPARAM;
        }
        // One channel asked of several: the first, as a uniform read.
        const std::vector<mm::DWORD> values = driver_.LiveValues(*control);
        std::copy_n(values.begin(), details.cChannels, Values(details));
        return mm::MMSYSERR_NOERROR;
    });
}

mm::MMRESULT SimMixerDevice::SetControlDetails(mm::MIXERCONTROLDETAILS& details,
                                               mm::DWORD /*flags*/) {
    if (const mm::MMRESULT fault = LossOrFault(Op::MixerSetControlDetails)) {
        return fault;
    }
    if (details.cMultipleItems != 0) {
        return mm::MMSYSERR_INVALPARAM;
    }
    const mm::DWORD* values = Values(details);
    // All cChannels values are read from paDetails, so the caller's buffer must hold that many.
    return driver_.WriteControl(mixerId_, details.dwControlID,
                                {values, values + details.cChannels});
}

}  // namespace kolebnik::sim
