"""Answering machines and people who answer, for the person-or-machine classifier.

Each scenario rings first, then the callee answers: a machine with its greeting (2-20 s, in
several voices and languages, with or without a beep of varied pitch and length, sometimes a
long pause inside the greeting, sometimes on a noisy line) or a person ("Hello?", a name, a
question, silence then a word, voices in the room behind them). Labels:
  greeting:START-END  the machine's greeting; beep:START-END  its beep
  speech:START-END    a person's first words
"""

MACHINE_GREETINGS = [
    ("en", "Hi, you have reached Anna. I can't take your call right now, please leave a message after the tone."),
    ("en", "Hello, this is the voicemail of John Miller. Please leave your name and number and I will call you back."),
    ("en", "The person you are calling is not available. Please record your message after the tone."),
    ("en", "Thanks for calling Smith and Sons. Our office is closed. Leave a message and we will return your call "
           "on the next business day."),
    ("en", "Hey, it's Mike, leave a message."),
    ("en", "You have reached five five five, one two three four. Nobody is available to take your call. "
           "Please leave a message after the beep. Thank you and have a nice day."),
    ("es", "Hola, has llamado a Maria. No puedo contestar ahora, deja tu mensaje despues de la senal."),
    ("de", "Hallo, hier ist der Anrufbeantworter von Peter Schmidt. Bitte sprechen Sie nach dem Signalton."),
    ("fr", "Bonjour, vous etes bien chez Claire. Laissez un message apres le bip, merci."),
]
# A first sentence, a long breath, then the rest.
PAUSED_GREETINGS = [
    ("en", "Hello, you have reached the voicemail of Anna Smith.", "Please leave a message after the tone."),
    ("en", "Thank you for calling the Miller family residence.", "We are not home, leave us a message."),
    ("de", "Guten Tag, Sie sind verbunden mit der Praxis Doktor Weber.", "Bitte hinterlassen Sie eine Nachricht."),
]
PERSON_WORDS = ["Hello?", "Yes?", "Anna speaking.", "Miller.", "Hello, this is Anna speaking.",
                "Hi, who's calling please?", "Hello, who is this?", "Yes, speaking.", "Good afternoon."]
PERSON_FOREIGN = [("es", "Diga?"), ("es", "Bueno?"), ("de", "Ja, bitte?"), ("fr", "Allo?"), ("it", "Pronto?")]
BACKGROUND = ["and then we went to the market and bought some apples and some bread for the weekend",
              "the weather tomorrow will be sunny in the north with showers later in the day"]

SCENARIOS = ['ring_machine_beep', 'ring_machine_nobeep', 'ring_machine_pause', 'ring_machine_noisy_beep',
             'ring_person_word', 'ring_person_silence_word', 'ring_person_background']


def voice_for(maker, rng, lang):
    mine = [v for v in maker.voices if v.split('-')[0].split('+')[0] == lang]
    return rng.choice(mine) if mine and lang != 'en' else rng.choice([v for v in maker.voices if v.startswith('en')]
                                                                     or maker.voices)


def say(maker, clip, line, lang, text):
    rng = clip.rng
    s = maker_speech(maker, text, voice_for(maker, rng, lang), rng.randint(140, 190), rng.randint(25, 75))
    start = clip.t
    clip.add_voice(s, 10 ** (line.speech_peak_db / 20))
    return start, clip.t


def beep(clip, line):
    rng = clip.rng
    clip.silence(rng.uniform(0.1, 0.8))
    start = clip.t
    hz = rng.uniform(400, 2100)
    clip.tone((hz, 0, 0), rng.uniform(0.1, 2.0), line.speech_peak_db + rng.uniform(-10, 0), 1)
    clip.events.append('beep:%.3f-%.3f' % (start, clip.t))


def machine(maker, clip, line, with_beep, paused=False):
    rng = clip.rng
    clip.events.append('answer:%.3f' % clip.t)
    clip.silence(rng.uniform(0.2, 0.8))
    if paused:
        lang, first, second = rng.choice(PAUSED_GREETINGS)
        start, _ = say(maker, clip, line, lang, first)
        clip.silence(rng.uniform(0.6, 1.2))
        _, end = say(maker, clip, line, lang, second)
    else:
        lang, text = rng.choice(MACHINE_GREETINGS)
        start, end = say(maker, clip, line, lang, text)
    clip.events.append('greeting:%.3f-%.3f' % (start, end))
    if with_beep:
        beep(clip, line)
    clip.silence(rng.uniform(2.5, 4.0))  # the machine records the line's silence


def person(maker, clip, line, first_pause, background=False):
    rng = clip.rng
    clip.events.append('answer:%.3f' % clip.t)
    clip.silence(first_pause)
    lang, text = rng.choice([('en', w) for w in PERSON_WORDS] + PERSON_FOREIGN)
    first, end = say(maker, clip, line, lang, text)
    clip.events.append('speech:%.3f-%.3f' % (first, end))
    clip.silence(rng.uniform(1.5, 2.5))  # waiting for a reply
    start, _ = say(maker, clip, line, 'en', rng.choice(["Hello?", "Is anybody there?", "Hello, who is this?"]))
    clip.silence(1.5)
    if background:
        # a radio or people talking in the room, well below the callee's voice
        at = int(first * 8000)
        talk = maker_speech(maker, rng.choice(BACKGROUND), rng.choice(maker.voices), 170, 50)
        gain = 10 ** ((line.speech_peak_db - rng.uniform(18, 26)) / 20)
        for i in range(max(0, at - 8000), len(clip.s)):
            clip.s[i] += talk[i % len(talk)] * gain


def scenario(maker, clip, line, plan, name):
    """The clip's outcome, or None when name is not one of these scenarios."""
    rng = clip.rng
    if name not in SCENARIOS:
        return None
    maker.ring(clip, line, plan, rng.randint(1, 3))
    if name == 'ring_machine_beep':
        machine(maker, clip, line, True)
        return 'answered_machine'
    if name == 'ring_machine_nobeep':
        machine(maker, clip, line, False)
        return 'answered_machine'
    if name == 'ring_machine_pause':
        machine(maker, clip, line, rng.random() < 0.7, paused=True)
        return 'answered_machine'
    if name == 'ring_machine_noisy_beep':
        line.snr = rng.uniform(6, 15)
        machine(maker, clip, line, True)
        return 'answered_machine'
    if name == 'ring_person_word':
        person(maker, clip, line, rng.uniform(0.2, 1.0))
        return 'answered_person'
    if name == 'ring_person_silence_word':
        person(maker, clip, line, rng.uniform(1.5, 3.0))
        return 'answered_person'
    person(maker, clip, line, rng.uniform(0.2, 1.0), background=True)
    return 'answered_person'


SPEECH = None  # make_corpus's speech(work, text, voice, wpm, pitch, cache), set by it


def maker_speech(maker, text, voice, wpm, pitch):
    return SPEECH(maker.work, text, voice, wpm, pitch, maker.cache)
