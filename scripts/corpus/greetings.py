"""Answering machines and people who answer, for the person-or-machine classifier.

Each scenario rings first, then the callee answers: a machine with its greeting or a person.
A machine's greeting is 2-20 s of phrases in one voice, in many voices and languages, with the
short breaths a recording keeps between phrases and sometimes a long pause inside it, then a
beep of 400-2100 Hz lasting 0.1-2 s (some machines give none), sometimes on a noisy line, then
the line the machine records. A person says a few words ("Hello?", a name, a question, or
nothing at first and then a word) and waits for a reply, sometimes with voices or noise in the
room behind them. The line's codec and noise come with the clip. Labels:
  greeting:START-END  the machine's greeting; beep:START-END  its beep
  speech:START-END    a person's first words
"""

# Phrases a greeting is made of, by language: a greeting strings a few of them together.
MACHINE_PHRASES = {
    "en": ["Hi, you have reached Anna.", "Hello, this is the voicemail of John Miller.",
           "The person you are calling is not available.", "Thanks for calling Smith and Sons.",
           "Our office is closed.", "I can't take your call right now.", "Hey, it's Mike, leave a message.",
           "Please leave your name and number and I will call you back.",
           "Please leave a message after the tone.", "You have reached five five five, one two three four.",
           "Nobody is available to take your call.", "Thank you and have a nice day.",
           "Our opening hours are Monday to Friday, nine to five.", "We will return your call as soon as we can."],
    "es": ["Hola, has llamado a Maria.", "No puedo contestar ahora.", "Deja tu mensaje despues de la senal.",
           "Gracias por llamar.", "Te llamare lo antes posible."],
    "de": ["Hallo, hier ist der Anrufbeantworter von Peter Schmidt.", "Ich bin gerade nicht erreichbar.",
           "Bitte sprechen Sie nach dem Signalton.", "Vielen Dank fuer Ihren Anruf.", "Ich rufe Sie zurueck."],
    "fr": ["Bonjour, vous etes bien chez Claire.", "Je ne suis pas disponible pour le moment.",
           "Laissez un message apres le bip, merci.", "Je vous rappellerai des que possible."],
    "it": ["Ciao, sono Marco.", "Al momento non posso rispondere.", "Lasciate un messaggio dopo il segnale.",
           "Grazie per aver chiamato."],
    "pt": ["Ola, voce ligou para a Ana.", "Nao posso atender agora.", "Deixe a sua mensagem apos o sinal.",
           "Obrigado pela sua chamada."],
    "nl": ["Hallo, u spreekt met het antwoordapparaat van Jan de Vries.", "Ik ben er even niet.",
           "Spreek een bericht in na de piep.", "Ik bel u zo snel mogelijk terug."],
    "pl": ["Dzien dobry, tu poczta glosowa Anny Kowalskiej.", "Nie moge teraz odebrac.",
           "Prosze zostawic wiadomosc po sygnale."],
    "sv": ["Hej, du har kommit till Erik.", "Jag kan inte svara just nu.", "Lamna ett meddelande efter tonen."],
    "ru": ["Zdravstvuyte, vy pozvonili Ivanu.", "Ya ne mogu otvetit seychas.",
           "Ostavte soobshchenie posle signala."],
    "tr": ["Merhaba, Ahmet'e ulastiniz.", "Su anda cevap veremiyorum.", "Lutfen sinyalden sonra mesaj birakin."],
}
PERSON_WORDS = {
    "hello": ["Hello?", "Yes?", "Hi.", "Hello.", "Yeah?", "Hello, yes?"],
    "name": ["Anna speaking.", "Miller.", "Hello, this is Anna speaking.", "Yes, speaking.", "John Smith.",
             "Miller residence."],
    "question": ["Hi, who's calling please?", "Hello, who is this?", "Good afternoon, how can I help you?",
                 "Yes, what is it?", "Hello? Can you hear me?"],
}
PERSON_FOREIGN = [("es", "Diga?"), ("es", "Bueno?"), ("de", "Ja, bitte?"), ("de", "Schmidt."), ("fr", "Allo?"),
                  ("it", "Pronto?"), ("pt", "Alo?"), ("nl", "Met Jan."), ("pl", "Slucham?"), ("sv", "Hallå?"),
                  ("ru", "Allo, slushayu."), ("tr", "Efendim?")]
AGAIN = ["Hello?", "Is anybody there?", "Hello, who is this?", "Hello? Hello?", "Yes?"]
BACKGROUND = ["and then we went to the market and bought some apples and some bread for the weekend",
              "the weather tomorrow will be sunny in the north with showers later in the day",
              "in other news the city council met today to discuss the new bridge over the river"]
# espeak-ng's voice variants: other timbres for the same language.
VARIANTS = ["", "", "+f1", "+f2", "+f3", "+f4", "+f5", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+klatt",
            "+klatt2", "+klatt3"]

SCENARIOS = ['ring_machine_beep', 'ring_machine_nobeep', 'ring_machine_pause', 'ring_machine_noisy_beep',
             'ring_person_word', 'ring_person_silence_word', 'ring_person_background']


def voice_for(maker, rng, lang):
    mine = [v for v in maker.voices if v.split('-')[0].split('+')[0] == lang]
    if lang == 'en' or not mine:
        mine = [v for v in maker.voices if v.startswith('en')] or maker.voices
    return rng.choice(mine) + rng.choice(VARIANTS)


def say(maker, clip, line, text, voice, wpm, pitch, level_db=0.0):
    s = maker_speech(maker, text, voice, wpm, pitch)
    start = clip.t
    clip.add_voice(s, 10 ** ((line.speech_peak_db + level_db) / 20))
    return start, clip.t


def beep(clip, line):
    rng = clip.rng
    clip.silence(rng.uniform(0.1, 0.8))
    start = clip.t
    hz = rng.uniform(400, 2100)
    clip.tone((hz, 0, 0), rng.uniform(0.1, 2.0), line.speech_peak_db + rng.uniform(-12, 0), 1)
    clip.events.append('beep:%.3f-%.3f' % (start, clip.t))


def greeting(maker, clip, line, long_pause):
    """Phrases of one recording in one voice, 2-20 s: short breaths between them, and with
    long_pause one pause of a second or so inside, as some greetings have."""
    rng = clip.rng
    lang = rng.choice(list(MACHINE_PHRASES) + ['en'] * 4)
    voice = voice_for(maker, rng, lang)
    wpm, pitch = rng.randint(130, 195), rng.randint(20, 80)
    phrases = list(MACHINE_PHRASES[lang])
    rng.shuffle(phrases)
    want = rng.choice([rng.uniform(2, 5), rng.uniform(4, 12), rng.uniform(4, 12), rng.uniform(8, 20)])
    pause_after = rng.randint(0, 1) if long_pause else -1
    start = end = clip.t
    # No phrase twice: a greeting that starts over is a recording on a loop, another thing.
    for k, text in enumerate(phrases):
        s = maker_speech(maker, text, voice, wpm, pitch)
        if k > 0 and clip.t - start + len(s) / 8000 > 20:
            break
        clip.add_voice(s, 10 ** ((line.speech_peak_db + rng.uniform(-2, 0)) / 20))
        end = clip.t
        if end - start >= want and k > pause_after:
            break
        clip.silence(rng.uniform(0.8, 1.6) if k == pause_after else rng.uniform(0.1, 0.5))
    del clip.s[int(round(end * 8000)):]  # the greeting ends with its last word
    return start, end


def machine(maker, clip, line, with_beep, paused=False):
    rng = clip.rng
    clip.events.append('answer:%.3f' % clip.t)
    clip.silence(rng.uniform(0.2, 0.8))
    start, end = greeting(maker, clip, line, paused)
    clip.events.append('greeting:%.3f-%.3f' % (start, end))
    if with_beep:
        beep(clip, line)
    clip.silence(rng.uniform(2.5, 4.0))  # the machine records the line's silence


def room_behind(maker, clip, line, from_t):
    """A radio, a television or people talking in the room, or just the room's noise, well below
    the callee's voice."""
    rng = clip.rng
    at = max(0, int(from_t * 8000) - 8000)
    gain = 10 ** ((line.speech_peak_db - rng.uniform(18, 28)) / 20)
    if rng.random() < 0.7:
        talk = maker_speech(maker, rng.choice(BACKGROUND), voice_for(maker, rng, 'en'), 170, 50)
        for i in range(at, len(clip.s)):
            clip.s[i] += talk[i % len(talk)] * gain
    else:
        level = 0.0  # brown-ish noise: a fan, a street
        for i in range(at, len(clip.s)):
            level = 0.98 * level + rng.uniform(-1, 1) * 0.2
            clip.s[i] += level * gain


def person(maker, clip, line, first_pause, background=False):
    rng = clip.rng
    clip.events.append('answer:%.3f' % clip.t)
    clip.silence(first_pause)
    kind = rng.choice(list(PERSON_WORDS) + ['foreign'])
    lang, text = rng.choice(PERSON_FOREIGN) if kind == 'foreign' else ('en', rng.choice(PERSON_WORDS[kind]))
    voice = voice_for(maker, rng, lang)
    wpm, pitch = rng.randint(140, 210), rng.randint(20, 80)
    first, end = say(maker, clip, line, text, voice, wpm, pitch)
    clip.events.append('speech:%.3f-%.3f' % (first, end))
    clip.silence(rng.uniform(1.0, 3.0))  # waiting for a reply
    say(maker, clip, line, rng.choice(AGAIN), voice, wpm, pitch)
    clip.silence(1.5)
    if background:
        room_behind(maker, clip, line, first)


def scenario(maker, clip, line, plan, name):
    """The clip's outcome, or None when name is not one of these scenarios."""
    rng = clip.rng
    if name not in SCENARIOS:
        return None
    maker.ring(clip, line, plan, rng.randint(1, 3), ends=True)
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
