/** The effect's settings by name, as window.vaskel and the command line name
    them. A value is snapped to its knob's 0.01 step; one out of range is
    refused with a RangeError. */
export interface VaskelSettings {
    phaseRate?: number;
    phaseDepth?: number;
    flangeRate?: number;
    flangeDepth?: number;
    delayTime?: number;
    delayFeedback?: number;
    mix?: number;
}
