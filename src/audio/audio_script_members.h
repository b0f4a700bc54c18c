// Attaches the script struct types of audio buses ("AudioBus", members
// "bypass", "gain" and "effects") and audio effects (class per type, members
// "type", "bypass" and the type's parameters). The prototypes are built once
// per class. Misuse of "effects" raises runtime errors and changes nothing.
#pragma once

class AudioBus;
class AudioEffect;

void AudioBus_BindStructType(AudioBus* bus);
void AudioEffect_BindStructType(AudioEffect* effect);
