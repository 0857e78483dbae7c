/** The plug-in's WAM 2.0 descriptor. */
export interface WamDescriptor {
    identifier: string;
    name: string;
    vendor: string;
    version: string;
    apiVersion: string;
    description: string;
    /** An address: relative to the descriptor in its file, absolute in an instance's. */
    thumbnail: string;
    keywords: string[];
    isInstrument: boolean;
    website: string;
    hasAudioInput: boolean;
    hasAudioOutput: boolean;
    hasAutomationInput: boolean;
    hasAutomationOutput: boolean;
    hasMidiInput: boolean;
    hasMidiOutput: boolean;
    hasMpeInput: boolean;
    hasMpeOutput: boolean;
    hasOscInput: boolean;
    hasOscOutput: boolean;
    hasSysexInput: boolean;
    hasSysexOutput: boolean;
}

declare const descriptor: WamDescriptor;
export default descriptor;
