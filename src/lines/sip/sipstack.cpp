/*
 * Runs a SIP user agent on a thread of its own, built on libre, and passes its calls' signalling,
 * audio and keys back to the lines that share it. SipStack's public calls each pack a Command and
 * push it through libre's message queue, and Worker::handle carries it out on the libre thread.
 * Each Call there holds one INVITE session with its RTP socket, SDP and telephone-event state, and
 * is found by the line's call id or, for traces, by its Call-ID. Results go back through
 * SipCallEvents listeners, under m_listenersMutex and only while the listener is still registered.
 * start() blocks until setUp has reported, and the destructor sends cmdQuit, which ends every
 * call, closes the stack within a grace time and tears down.
 */
#include "lines/sip/sipstack.h"

#include "audio/g711.h"
#include "lines/sip/rtpportpool.h"
#include "lines/sip/rtpreceivecounter.h"
#include "lines/sip/sipcallevents.h"
#include "lines/sip/siptlstrust.h"

#include <re.h>

#include <cstring>
#include <future>
#include <map>
#include <string>
#include <unordered_map>

namespace {

// handle() switches on these ids; onCommand frees the Command whatever the id was.
enum CommandId { cmdDial = 1, cmdHangUp, cmdPlay, cmdStopPlay, cmdQuit };

// One request from a line's thread. It is allocated on the heap, goes through the queue, and is
// deleted by onCommand after handling, or by send() when it cannot be queued.
struct Command
{
    // The line's call id; for a dial it becomes the key of the new Call, for the other commands it
    // picks an existing one.
    int call = 0;
    QByteArray text;
    std::vector<int16_t> samples;
    // Set only by dial; the other commands reach the listener through the Call they name.
    SipCallEvents *events = nullptr;
    QByteArray callerId {};   // From user of a dial; empty: the account's
    QByteArray callerName {}; // From display name of a dial; empty: none
};

// At 8000 Hz a 20 ms frame holds 160 samples, one G.711 byte each, so each RTP payload is 160
// bytes and the timestamp steps by 160.
constexpr int frameMs = 20;
constexpr int frameSamples = 160;
// Matches the "101" telephone-event format offered in setUpMedia; receiveRtp takes it as well as
// whatever number the far end's SDP gave.
constexpr int televPayload = 101;
// How long cmdQuit lets sip_close run before onQuitTimer stops the main loop anyway.
constexpr int quitGraceMs = 2000;

// libre_init runs once in the process, however many SipStacks are started.
std::once_flag libreOnce;

// A pl is a pointer and a length with no terminator, so the length must be passed on.
QString plText(const pl &p)
{
    return QString::fromUtf8(p.p, int(p.l));
}

QString addressText(const sa *address)
{
    char text[64] = "";
    // re_snprintf stops at the buffer's 64 bytes, so a longer address text is cut short.
    re_snprintf(text, sizeof text, "%J", address);
    return QString::fromLatin1(text);
}

QString errorText(int err)
{
    // A time-out yields empty text; sipOutcome reads code 0 with an empty error as a time-out
    // (";TimeOut") rather than as an unreachable peer.
    return err == ETIMEDOUT ? QString() : QString::fromLocal8Bit(std::strerror(err));
}

// The Call-ID header of a SIP message, full or compact form; empty when there is none.
std::string callIdOf(const QByteArray &message)
{
    // Only the header part, up to the blank line, is searched; without one the whole message is.
    const int headerEnd = message.indexOf("\r\n\r\n");
    const QByteArray head = headerEnd >= 0 ? message.left(headerEnd) : message;
    // Splitting on '\n' leaves '\r' at each line end, which trimmed() removes. A request line such
    // as "INVITE sip:a@b SIP/2.0" has a colon too, but its name "invite sip" matches neither form.
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "call-id" || name == "i")
            return line.mid(colon + 1).trimmed().toStdString();
    }
    return {};
}

} // namespace

// One call and its media: everything libre's call callbacks get as their argument.
struct SipStack::Call
{
    // Static libre callbacks receive only the Call, so they reach the worker through this.
    Worker *worker = nullptr;
    int id = 0;
    SipCallEvents *events = nullptr;
    sipsess *sess = nullptr;
    // Opened by setUpMedia and freed by dropCall; dropCall sends the receive report only when this
    // is set.
    struct rtp_sock *rtp = nullptr;
    // 0 until setUpMedia takes a port; dropCall returns a port to the pool only when it is
    // nonzero.
    quint16 port = 0;
    sdp_session *sdp = nullptr;
    sdp_media *media = nullptr;
    telev *tel = nullptr;
    // Empty until onTrace sees the INVITE go out or dial reads it from the dialog; it is the key
    // in byCallId.
    std::string callId;
    // Set by onEstablished; onClose counts ECONNRESET as a hang-up by the peer only after this.
    bool established = false;

    // RTP is taken only from where the far end's SDP says its media comes from; before any
    // SDP nothing is taken, and only an SDP without an address lets the first sender in.
    sa remote {};
    bool haveRemote = false;
    bool sdpSeen = false;
    // Counts packets fromFarEnd refused; the first is traced at once and the total when the call
    // is dropped.
    uint64_t strayRtp = 0;
    // PCMU until the far end's SDP is applied; only a first format of PCMA switches to it.
    G711::PayloadType txPayload = G711::pcmu;
    int rxTelevPayload = televPayload;
    // The telephone event whose start was reported and whose end has not come yet; -1 for none.
    int startedKey = -1;
    RtpReceiveCounter received;

    tmr playTimer {};
    std::vector<int16_t> playSamples;
    size_t playPos = 0;
    // Start of playing in libre jiffies (milliseconds); frame deadlines count from it.
    uint64_t playStart = 0;
    uint64_t framesSent = 0;
    // startPlay does not reset this, so a second message carries on from the timestamps of the
    // first.
    uint32_t timestamp = 0;
};

// Everything here runs on the libre thread, except the constructor and the promise read.
struct SipStack::Worker
{
    SipStack *owner = nullptr;
    SipAccount account;
    // Set exactly once by run(): empty when setUp succeeded, the error text otherwise.
    std::promise<QString> ready;

    // The way in for commands from other threads; send() checks it before pushing.
    mqueue *mq = nullptr;
    // Stays null when no name servers were found; only numeric peers work then.
    dnsc *dns = nullptr;
    tls *tlsContext = nullptr;
    SipTlsTrust tlsTrust;
    sip *stack = nullptr;
    // sip_close(stack, false) takes our reference; once its last transaction is over libre
    // revives the stack with one reference, ours again, and calls onExit.
    bool stackClosing = false;
    sipsess_sock *sock = nullptr;
    // Stays null when the account has no registrar or no user.
    sipreg *reg = nullptr;
    // Its port is 0, so the transports and RTP sockets are bound to this address on ports chosen
    // elsewhere.
    sa laddr {};
    tmr quitTimer {};
    std::unique_ptr<RtpPortPool> ports;

    // Owns every Call; dropCall erases the entry, which destroys the Call.
    std::map<int, std::unique_ptr<Call>> calls;
    // Does not own: points into calls and loses the entry in dropCall, so onTrace never finds a
    // freed Call.
    std::unordered_map<std::string, Call *> byCallId;
    Call *connecting = nullptr; // while its INVITE is being sent, before its Call-ID is known
    // Set by cmdQuit; dial() ignores commands once it is set.
    bool closing = false;

    void run();
    QString setUp();
    QString chooseLocalAddress();
    QString addTransport();
    void startRegistration();
    void tearDown();

    void handle(int id, Command &cmd);
    Call *find(int callId);
    // Emits on the call's listener, unless its line has gone.
    template<typename F> void tell(const Call &c, F emitter)
    {
        // Holding the mutex for the emit makes removeListener on the line's thread wait until a
        // running emit has finished.
        std::lock_guard lock(owner->m_listenersMutex);
        if (owner->m_listeners.count(c.events))
            emitter(c.events);
    }
    void dial(int callId, const QByteArray &uri, SipCallEvents *events, const QByteArray &callerId,
        const QByteArray &callerName);
    QString setUpMedia(Call &c);
    // Ends the call here (CANCEL or BYE go out in the background) and frees its media.
    void endSession(Call &c, bool notify);
    void dropCall(Call &c);
    void applySdp(Call &c, const sip_msg *msg);
    void startPlay(Call &c, std::vector<int16_t> samples);
    void stopPlay(Call &c);
    void sendFrames(Call &c);
    void receiveRtp(Call &c, const rtp_header *hdr, mbuf *mb);
    void receiveKey(Call &c, mbuf *mb);
    bool fromFarEnd(Call &c, const sa *src);
    void reportStrayRtp(Call &c);
    QString failureText(int err);

    // libre callbacks
    static void onCommand(int id, void *data, void *arg);
    static void onExit(void *arg)
    {
        // Libre hands our reference back once the closing stack's last transaction ends, so
        // tearDown must deref it again; ending re_main lets run() go on to tearDown.
        static_cast<Worker *>(arg)->stackClosing = false;
        re_cancel();
    }
    static void onQuitTimer(void *arg)
    {
        (void)arg;
        // The grace time ran out with the stack still closing; the main loop stops anyway and
        // tearDown forces the rest out.
        re_cancel();
    }
    static void onPlayTimer(void *arg)
    {
        auto *c = static_cast<Call *>(arg);
        c->worker->sendFrames(*c);
    }
    static void onIncoming(const sip_msg *msg, void *arg);
    static int onAuth(char **user, char **pass, const char *realm, void *arg);
    static void onProgress(const sip_msg *msg, void *arg);
    static int onAnswer(const sip_msg *msg, void *arg);
    static void onEstablished(const sip_msg *msg, void *arg);
    static void onClose(int err, const sip_msg *msg, void *arg);
    static void onRtp(const sa *src, const rtp_header *hdr, mbuf *mb, void *arg);
    static void onRegistration(int err, const sip_msg *msg, void *arg);
    static void onTrace(
        bool tx, sip_transp tp, const sa *src, const sa *dst, const uint8_t *pkt, size_t len, void *arg);
};

void SipStack::Worker::run()
{
    // Libre state is per thread, so it is set up here before any other libre call and closed as
    // the thread ends.
    re_thread_init();
    const QString error = setUp();
    if (!error.isEmpty()) {
        // Frees whatever setUp made before the promise is set; start() joins this thread once it
        // reads the error.
        tearDown();
        ready.set_value(error);
        re_thread_close();
        return;
    }
    // Set before re_main so start() can return while the loop runs.
    ready.set_value(QString());
    re_main(nullptr);
    tearDown();
    re_thread_close();
}

// Builds queue, DNS, SIP stack, transport, session socket and port pool in that order; the first
// failure returns a message and run() tears the partial set-up down.
QString SipStack::Worker::setUp()
{
    int err = mqueue_alloc(&mq, onCommand, this);
    if (err)
        return QStringLiteral("Cannot start the SIP thread: %1").arg(errorText(err));
    // Name servers are only needed for host names; a numeric peer works without them.
    char domain[64] = "";
    sa servers[4];
    uint32_t serverCount = 4;
    // serverCount goes in as the capacity (4) and comes back as the number found.
    if (dns_srv_get(domain, sizeof domain, servers, &serverCount) == 0 && serverCount > 0)
        dnsc_alloc(&dns, nullptr, servers, serverCount);
    err = sip_alloc(&stack, dns, 32, 32, 32, "Voralin", onExit, this);
    if (err)
        return QStringLiteral("Cannot start SIP: %1").arg(errorText(err));
    sip_set_trace_handler(stack, onTrace);
    if (QString e = chooseLocalAddress(); !e.isEmpty())
        return e;
    if (QString e = addTransport(); !e.isEmpty())
        return e;
    err = sipsess_listen(&sock, stack, 32, onIncoming, this);
    if (err)
        return QStringLiteral("Cannot start SIP sessions: %1").arg(errorText(err));
    // A range with no even port, say 5001 to 5001, leaves the pool empty and fails here rather
    // than at the first dial.
    ports = std::make_unique<RtpPortPool>(account.rtpPortMin, account.rtpPortMax);
    if (ports->size() == 0)
        return QStringLiteral("The RTP port range %1-%2 holds no even port")
            .arg(account.rtpPortMin)
            .arg(account.rtpPortMax);
    sa local {};
    // Only a UDP transport publishes its bound port to the owner.
    if (account.transport == SipAccount::Transport::Udp
        && sip_transp_laddr(stack, &local, SIP_TRANSP_UDP, nullptr) == 0)
        owner->m_sipPort = sa_port(&local);
    // Last, because the registration needs the transport and stack set up above.
    startRegistration();
    return {};
}

QString SipStack::Worker::chooseLocalAddress()
{
    // A peer on this machine is reached over loopback; anything else from the address the
    // system would send from.
    const QByteArray host = account.targetHost().toUtf8();
    sa target {};
    // A host name fails sa_set_str and falls through to the system's default source address.
    if (sa_set_str(&target, host.constData(), 0) == 0 && sa_is_loopback(&target))
        return sa_set_str(&laddr, "127.0.0.1", 0) == 0 ? QString() : QStringLiteral("No loopback address");
    // Only an IPv4 source address is looked for.
    if (net_default_source_addr_get(AF_INET, &laddr) != 0)
        return QStringLiteral("No network address to make SIP calls from");
    sa_set_port(&laddr, 0);
    return {};
}

QString SipStack::Worker::addTransport()
{
    int err = 0;
    switch (account.transport) {
    case SipAccount::Transport::Udp:
        err = sip_transp_add(stack, SIP_TRANSP_UDP, &laddr);
        break;
    case SipAccount::Transport::Tcp:
        err = sip_transp_add(stack, SIP_TRANSP_TCP, &laddr);
        break;
    case SipAccount::Transport::Tls:
        // For TLS the context and its trust (next-hop host, CA file) are set up before the
        // transport that uses them; a trust error returns its own text.
        err = tls_alloc(&tlsContext, TLS_METHOD_SSLV23, nullptr, nullptr);
        if (err)
            break;
        if (QString e = tlsTrust.apply(tlsContext, account.nextHopHost(), account.caFile); !e.isEmpty())
            return e;
        err = sip_transp_add(stack, SIP_TRANSP_TLS, &laddr, tlsContext);
        break;
    }
    return err ? QStringLiteral("Cannot open the SIP %1 transport: %2")
                     .arg(SipAccount::transportName(account.transport), errorText(err))
               : QString();
}

QString SipStack::Worker::setUpMedia(Call &c)
{
    // rtp_listen picks an even port between its bounds: bounds port and port + 1 name one.
    const std::optional<quint16> port = ports->take([&](quint16 p) {
        return rtp_listen(&c.rtp, IPPROTO_UDP, &laddr, p, quint16(p + 1), false, onRtp, nullptr, &c) == 0;
    });
    // Nothing else is set up then, and c.port stays 0, so dropCall returns no port to the pool.
    if (!port)
        return QStringLiteral("Not dialled: no free RTP port in %1-%2 (each is held by a call or another program)")
            .arg(account.rtpPortMin)
            .arg(account.rtpPortMax);
    c.port = *port;
    int err = sdp_session_alloc(&c.sdp, &laddr);
    if (!err)
        err = sdp_media_add(&c.media, c.sdp, sdp_media_audio, c.port, sdp_proto_rtpavp);
    if (!err)
        err = sdp_format_add(nullptr, c.media, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(nullptr, c.media, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(
            nullptr, c.media, false, "101", telev_rtpfmt, 8000, 1, nullptr, nullptr, nullptr, false, "0-15");
    if (!err)
        err = telev_alloc(&c.tel, TELEV_PTIME);
    return err ? QStringLiteral("Not dialled: cannot set up the call's audio: %1").arg(errorText(err)) : QString();
}

void SipStack::Worker::startRegistration()
{
    // Both a registrar and a user are needed; without them calls go out unregistered.
    if (account.registrar.isEmpty() || account.user.isEmpty())
        return;
    const QByteArray regUri = account.registrarUri().toUtf8();
    const QByteArray aor
        = QStringLiteral("sip:%1@%2").arg(account.user, account.registrar.section(QLatin1Char(':'), 0, 0)).toUtf8();
    const QByteArray user = account.user.toUtf8();
    const int err = sipreg_register(&reg, stack, regUri.constData(), aor.constData(), nullptr, aor.constData(), 600,
        user.constData(), nullptr, 0, 0, onAuth, this, false, onRegistration, this, nullptr, nullptr);
    if (err)
        emit owner->registration(false, QStringLiteral("Registration not sent: %1").arg(errorText(err)));
}

// Used after a failed setUp and after re_main returns; the queue is freed last.
void SipStack::Worker::tearDown()
{
    tmr_cancel(&quitTimer);
    // dropCall erases the call it is given, so the loop ends once calls is empty.
    while (!calls.empty())
        dropCall(*calls.begin()->second);
    reg = static_cast<sipreg *>(mem_deref(reg));
    sock = static_cast<sipsess_sock *>(mem_deref(sock));
    if (stack) {
        // Force out what is still in flight; when the grace time ran out before the stack
        // closed, that may be what still held it, and onExit then gives our reference back.
        sip_close(stack, true);
        if (!stackClosing)
            mem_deref(stack);
        stack = nullptr;
    }
    tlsContext = static_cast<tls *>(mem_deref(tlsContext));
    dns = static_cast<dnsc *>(mem_deref(dns));
    mq = static_cast<mqueue *>(mem_deref(mq));
}

void SipStack::Worker::onCommand(int id, void *data, void *arg)
{
    // Taking ownership here frees the Command after handle(), even for an id handle() ignores.
    std::unique_ptr<Command> cmd(static_cast<Command *>(data));
    static_cast<Worker *>(arg)->handle(id, *cmd);
}

SipStack::Call *SipStack::Worker::find(int callId)
{
    const auto it = calls.find(callId);
    return it == calls.end() ? nullptr : it->second.get();
}

void SipStack::Worker::handle(int id, Command &cmd)
{
    // Null for a dial under a new id and for commands about a call that has already closed; those
    // do nothing.
    Call *c = find(cmd.call);
    switch (id) {
    case cmdDial:
        dial(cmd.call, cmd.text, cmd.events, cmd.callerId, cmd.callerName);
        break;
    case cmdHangUp:
        if (c)
            endSession(*c, true);
        break;
    case cmdPlay:
        if (c)
            startPlay(*c, std::move(cmd.samples));
        break;
    case cmdStopPlay:
        if (c)
            stopPlay(*c);
        break;
    case cmdQuit:
        closing = true;
        // No closed events: the lines are going away with the stack.
        while (!calls.empty())
            endSession(*calls.begin()->second, false);
        reg = static_cast<sipreg *>(mem_deref(reg));
        // Freeing the session socket and registration first leaves only transactions in flight for
        // sip_close to wait on.
        sock = static_cast<sipsess_sock *>(mem_deref(sock));
        // Let a BYE or CANCEL in flight finish, but never hold the program up for long.
        tmr_start(&quitTimer, quitGraceMs, onQuitTimer, this);
        if (stack) {
            stackClosing = true;
            sip_close(stack, false);
        } else {
            // Without a stack there is nothing to wait for, so the loop ends at once.
            re_cancel();
        }
        break;
    }
}

void SipStack::Worker::dial(
    int callId, const QByteArray &uri, SipCallEvents *events, const QByteArray &callerId, const QByteArray &callerName)
{
    if (closing)
        return;
    // A line reusing its id ends the old call quietly before the new one starts.
    if (Call *old = find(callId))
        endSession(*old, false);
    auto owned = std::make_unique<Call>();
    Call &c = *owned;
    c.worker = this;
    c.id = callId;
    c.events = events;
    calls[callId] = std::move(owned);
    // Clears any TLS refusal left over, so failureText can only report one from this call.
    tlsTrust.takeRefusal();

    if (const QString error = setUpMedia(c); !error.isEmpty()) {
        tell(c, [&](SipCallEvents *e) { emit e->refused(callId, error); });
        dropCall(c);
        return;
    }
    // The line learns its RTP port before the INVITE goes out.
    tell(c, [&](SipCallEvents *e) { emit e->mediaPort(callId, c.port); });

    // The contact user; "voralin" stands in only when the account has no user.
    const QByteArray cuser = (account.user.isEmpty() ? QStringLiteral("voralin") : account.user).toUtf8();
    // From: a set caller id at the registrar's host, or at the target without a registrar; else
    // the account user at the registrar; else the contact user at the target. Caller id "100" with
    // registrar "host:5060" gives "sip:100@host".
    QByteArray from;
    if (!callerId.isEmpty())
        from = "sip:" + callerId + '@'
            + (account.registrar.isEmpty() ? account.targetHost() : account.registrar.section(QLatin1Char(':'), 0, 0))
                  .toUtf8();
    else if (!account.registrar.isEmpty() && !account.user.isEmpty())
        from
            = QStringLiteral("sip:%1@%2").arg(account.user, account.registrar.section(QLatin1Char(':'), 0, 0)).toUtf8();
    else
        from = QStringLiteral("sip:%1@%2").arg(QString::fromUtf8(cuser), account.targetHost()).toUtf8();
    // A registrar becomes a loose-routing Route, so the INVITE goes through it.
    QByteArray route
        = account.registrar.isEmpty() ? QByteArray() : (account.registrarUri() + QStringLiteral(";lr")).toUtf8();
    const char *routes[] = {route.constData()};

    mbuf *offer = nullptr;
    int err = sdp_encode(&offer, c.sdp, true);
    // The INVITE is sent inside sipsess_connect, and onTrace uses this to tie its Call-ID to this
    // call.
    connecting = &c;
    if (!err)
        err = sipsess_connect(&c.sess, sock, uri.constData(), callerName.isEmpty() ? nullptr : callerName.constData(),
            from.constData(), cuser.constData(), route.isEmpty() ? nullptr : routes, route.isEmpty() ? 0 : 1,
            "application/sdp", offer, onAuth, this, false, nullptr, onAnswer, onProgress, onEstablished, nullptr,
            nullptr, onClose, &c, nullptr);
    connecting = nullptr;
    mem_deref(offer);
    if (err) {
        // Leaves nothing for dropCall to deref.
        c.sess = nullptr;
        const QString error = QStringLiteral("INVITE not sent: %1").arg(errorText(err));
        tell(c, [&](SipCallEvents *e) { emit e->closed(callId, 0, QString(), error, false); });
        dropCall(c);
        return;
    }
    // When onTrace did not catch the Call-ID while connecting, it is read from the dialog so
    // traces and routing still find the call.
    if (c.callId.empty()) {
        c.callId = sip_dialog_callid(sipsess_dialog(c.sess));
        byCallId[c.callId] = &c;
    }
}

void SipStack::Worker::endSession(Call &c, bool notify)
{
    // Copied first because dropCall destroys c.
    const int callId = c.id;
    SipCallEvents *events = c.events;
    // Dropping the session sends CANCEL while it rings and BYE once it is answered.
    dropCall(c);
    if (notify) {
        std::lock_guard lock(owner->m_listenersMutex);
        if (owner->m_listeners.count(events))
            emit events->closed(callId, 0, QString(), QString(), false);
    }
}

void SipStack::Worker::dropCall(Call &c)
{
    // Playing stops and the counters are reported before the RTP socket they depend on is freed.
    stopPlay(c);
    reportStrayRtp(c);
    if (c.rtp)
        tell(c, [&](SipCallEvents *e) {
            emit e->receiveReport(c.id, c.received.received(), c.received.lost(), c.received.late());
        });
    c.sess = static_cast<sipsess *>(mem_deref(c.sess));
    c.rtp = static_cast<struct rtp_sock *>(mem_deref(c.rtp));
    if (c.port)
        ports->release(c.port);
    c.sdp = static_cast<sdp_session *>(mem_deref(c.sdp));
    c.tel = static_cast<telev *>(mem_deref(c.tel));
    if (!c.callId.empty())
        byCallId.erase(c.callId);
    // Callers must not touch c after this returns.
    calls.erase(c.id); // c is gone
}

void SipStack::Worker::applySdp(Call &c, const sip_msg *msg)
{
    // Only a body of type application/sdp is read; other responses leave the media as it was.
    if (!msg || !mbuf_get_left(msg->mb) || !msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
        return;
    if (sdp_decode(c.sdp, msg->mb, false) != 0) {
        const QString line = QStringLiteral("Unreadable SDP in %1 %2").arg(msg->scode).arg(plText(msg->reason));
        tell(c, [&](SipCallEvents *e) { emit e->trace(line); });
        return;
    }
    c.sdpSeen = true;
    const sa *addr = sdp_media_raddr(c.media);
    // An address that is not fully set does not count, so fromFarEnd then lets the first sender
    // in.
    if (addr && sa_isset(addr, SA_ALL)) {
        c.remote = *addr;
        c.haveRemote = true;
    }
    if (const sdp_format *fmt = sdp_media_rformat(c.media, nullptr))
        c.txPayload = fmt->pt == G711::pcma ? G711::pcma : G711::pcmu;
    if (const sdp_format *fmt = sdp_media_rformat(c.media, telev_rtpfmt))
        c.rxTelevPayload = fmt->pt;
}

void SipStack::Worker::onIncoming(const sip_msg *msg, void *arg)
{
    // A dialer takes no calls.
    auto *self = static_cast<Worker *>(arg);
    // Every incoming request to the session socket is turned down with 603.
    sip_treply(nullptr, self->stack, msg, 603, "Decline");
}

int SipStack::Worker::onAuth(char **user, char **pass, const char *realm, void *arg)
{
    (void)realm;
    // The registration hands the worker, a call its Call; both reach the account.
    auto *self = static_cast<Worker *>(arg);
    const SipAccount &account = self->account;
    // Without a password no credentials are offered and the challenge fails with EAUTH.
    if (account.password.isEmpty())
        return EAUTH;
    int err = str_dup(user, account.authName().toUtf8().constData());
    // The two errors are or-ed; either failing makes the whole answer fail.
    err |= str_dup(pass, account.password.toUtf8().constData());
    return err;
}

void SipStack::Worker::onProgress(const sip_msg *msg, void *arg)
{
    auto *c = static_cast<Call *>(arg);
    // Applied first, so the progress event's last value says whether early-media SDP has named the
    // far end's address.
    c->worker->applySdp(*c, msg);
    const QString reason = plText(msg->reason);
    c->worker->tell(*c, [&](SipCallEvents *e) { emit e->progress(c->id, msg->scode, reason, c->haveRemote); });
}

int SipStack::Worker::onAnswer(const sip_msg *msg, void *arg)
{
    auto *c = static_cast<Call *>(arg);
    c->worker->applySdp(*c, msg);
    // Returning 0 accepts every answer; its SDP only updates the media.
    return 0;
}

void SipStack::Worker::onEstablished(const sip_msg *msg, void *arg)
{
    (void)msg;
    auto *c = static_cast<Call *>(arg);
    c->established = true;
    c->worker->tell(*c, [&](SipCallEvents *e) { emit e->answered(c->id); });
}

void SipStack::Worker::onClose(int err, const sip_msg *msg, void *arg)
{
    auto *c = static_cast<Call *>(arg);
    Worker *self = c->worker;
    // A close after the call was answered with ECONNRESET is taken as the far end's BYE; before
    // that it is a failure of the INVITE.
    const bool byPeer = c->established && err == ECONNRESET;
    // Only a response carries a status; a request, or no message, gives code 0.
    const int code = msg && !msg->req ? msg->scode : 0;
    const QString reason = msg && !msg->req ? plText(msg->reason) : QString();
    const QString error = byPeer ? QStringLiteral("The far end hung up") : (err ? self->failureText(err) : QString());
    const int callId = c->id;
    SipCallEvents *events = c->events;
    // The call is freed before the event is sent, with id and listener kept in locals.
    self->dropCall(*c);
    std::lock_guard lock(self->owner->m_listenersMutex);
    if (self->owner->m_listeners.count(events))
        emit events->closed(callId, code, reason, error, byPeer);
}

void SipStack::Worker::onRtp(const sa *src, const rtp_header *hdr, mbuf *mb, void *arg)
{
    auto *c = static_cast<Call *>(arg);
    // After dropCall there is no session, so a packet still arriving then is ignored.
    if (!c->sess || !c->worker->fromFarEnd(*c, src))
        return;
    c->worker->receiveRtp(*c, hdr, mb);
}

bool SipStack::Worker::fromFarEnd(Call &c, const sa *src)
{
    // With an SDP that had no usable address, the first packet's source becomes the far end;
    // before any SDP nothing is taken.
    if (c.sdpSeen && !c.haveRemote) {
        c.remote = *src; // symmetric RTP when the answer carried no usable address
        c.haveRemote = true;
    }
    if (c.haveRemote && sa_cmp(src, &c.remote, SA_ALL))
        return true;
    // Anyone can send to our port: a stranger's tones or keys must not become the call's.
    if (c.strayRtp++ == 0) {
        const QString line
            = QStringLiteral("RTP from %1 dropped: not the far end's media address").arg(addressText(src));
        tell(c, [&](SipCallEvents *e) { emit e->trace(line); });
    }
    return false;
}

void SipStack::Worker::reportStrayRtp(Call &c)
{
    if (c.strayRtp) {
        const QString line = QStringLiteral("%1 RTP packets from other sources dropped").arg(c.strayRtp);
        tell(c, [&](SipCallEvents *e) { emit e->trace(line); });
    }
    c.strayRtp = 0;
}

QString SipStack::Worker::failureText(int err)
{
    // A TLS refusal says more than the bare error code, so it wins when there is one.
    const QString refusal = tlsTrust.takeRefusal();
    return refusal.isEmpty() ? errorText(err) : refusal;
}

void SipStack::Worker::receiveRtp(Call &c, const rtp_header *hdr, mbuf *mb)
{
    // The negotiated event number and 101 both count as keys, in case the far end sends 101
    // despite its SDP.
    if (hdr->pt == c.rxTelevPayload || hdr->pt == televPayload) {
        receiveKey(c, mb);
        return;
    }
    if (hdr->pt != G711::pcmu && hdr->pt != G711::pcma)
        return; // comfort noise and codecs we did not offer
    // Fed before decoding, with arrival time in milliseconds, so the counter sees every audio
    // packet.
    c.received.packet(hdr->ssrc, hdr->seq, hdr->ts, tmr_jiffies());
    const auto pt = G711::PayloadType(hdr->pt);
    const size_t n = mbuf_get_left(mb);
    // One G.711 byte is one sample: a 160-byte payload becomes 320 bytes of 16-bit PCM.
    QByteArray pcm(int(n * sizeof(int16_t)), Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    const uint8_t *in = mbuf_buf(mb);
    for (size_t i = 0; i < n; ++i)
        out[i] = G711::decode(pt, in[i]);
    tell(c, [&](SipCallEvents *e) { emit e->audio(c.id, pcm); });
}

void SipStack::Worker::receiveKey(Call &c, mbuf *mb)
{
    int event = -1;
    bool end = false;
    if (telev_recv(c.tel, mb, &event, &end) != 0)
        return;
    // One key per press: at its first packet, or at its end if the start was lost.
    const bool report = !end || c.startedKey != event;
    c.startedKey = end ? -1 : event;
    const int key = telev_code2digit(event);
    // telev_code2digit gives a character for a known event and a negative value otherwise, which
    // is skipped.
    if (report && key > 0)
        tell(c, [&](SipCallEvents *e) { emit e->keyEvent(c.id, key); });
}

void SipStack::Worker::startPlay(Call &c, std::vector<int16_t> samples)
{
    // A new message replaces one still playing.
    stopPlay(c);
    c.playSamples = std::move(samples);
    c.playPos = 0;
    c.framesSent = 0;
    c.playStart = tmr_jiffies();
    // At the start one frame is already due, so the first goes out at once.
    sendFrames(c);
}

void SipStack::Worker::stopPlay(Call &c)
{
    tmr_cancel(&c.playTimer);
    c.playSamples.clear();
    c.playPos = 0;
}

void SipStack::Worker::sendFrames(Call &c)
{
    // Frames are due by the wall clock since the start, so timer jitter never adds up.
    const uint64_t due = (tmr_jiffies() - c.playStart) / frameMs + 1;
    while (c.framesSent < due && c.playPos < c.playSamples.size()) {
        mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + frameSamples);
        if (!mb)
            break;
        mb->pos = mb->end = RTP_HEADER_SIZE;
        for (int i = 0; i < frameSamples; ++i) {
            // The last frame is padded with silence up to 160 samples.
            const int16_t s = c.playPos < c.playSamples.size() ? c.playSamples[c.playPos] : 0;
            ++c.playPos;
            mbuf_write_u8(mb, G711::encode(c.txPayload, s));
        }
        mb->pos = RTP_HEADER_SIZE;
        // Without a far-end address the frame is counted but not sent, so timing and timestamps
        // run on as if it had been.
        if (c.haveRemote)
            rtp_send(c.rtp, &c.remote, false, c.framesSent == 0, c.txPayload, c.timestamp, mb);
        mem_deref(mb);
        c.timestamp += frameSamples;
        ++c.framesSent;
    }
    if (c.playPos >= c.playSamples.size()) {
        stopPlay(c);
        tell(c, [&](SipCallEvents *e) { emit e->playDone(c.id); });
        return;
    }
    // The timer is set for the next frame's deadline, or fires at once when that has passed.
    const uint64_t next = c.playStart + c.framesSent * frameMs;
    const uint64_t now = tmr_jiffies();
    tmr_start(&c.playTimer, next > now ? next - now : 0, onPlayTimer, &c);
}

void SipStack::Worker::onRegistration(int err, const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
    // A transport error comes first, then a refusal (300 and up), then success (2xx); provisional
    // answers raise nothing.
    if (err)
        emit self->owner->registration(false, QStringLiteral("Registration failed: %1").arg(self->failureText(err)));
    else if (msg && msg->scode >= 300)
        emit self->owner->registration(
            false, QStringLiteral("Registration refused: %1 %2").arg(msg->scode).arg(plText(msg->reason)));
    else if (msg && msg->scode >= 200)
        emit self->owner->registration(true, QStringLiteral("Registered at %1").arg(self->account.registrar));
}

void SipStack::Worker::onTrace(bool tx, sip_transp, const sa *, const sa *, const uint8_t *pkt, size_t len, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
    const QByteArray text(reinterpret_cast<const char *>(pkt), int(len));
    const QByteArray firstLine = text.left(text.indexOf("\r\n"));
    // Empty or keep-alive packets with no first line are not traced.
    if (firstLine.trimmed().isEmpty())
        return;
    const QString line = (tx ? QStringLiteral("> ") : QStringLiteral("< ")) + QString::fromUtf8(firstLine);
    // Each message goes to the line whose call it belongs to; a new call's INVITE goes out
    // before its Call-ID is known here.
    const std::string callId = callIdOf(text);
    Call *c = nullptr;
    // A known Call-ID goes to its call; an unknown one while a dial is connecting is that call's
    // INVITE and is recorded; anything else goes to the stack's own trace.
    if (const auto it = self->byCallId.find(callId); !callId.empty() && it != self->byCallId.end())
        c = it->second;
    else if (self->connecting && !callId.empty()) {
        c = self->connecting;
        c->callId = callId;
        self->byCallId[callId] = c;
    }
    if (c)
        self->tell(*c, [&](SipCallEvents *e) { emit e->trace(line); });
    else
        emit self->owner->trace(line);
}

SipStack::SipStack(QObject *parent)
    : QObject(parent)
{}

SipStack::~SipStack()
{
    // A stack never started, or one whose start failed, has no thread to stop.
    if (!m_thread.joinable())
        return;
    send(cmdQuit, new Command);
    // Waits for the quit to finish: at most the grace time plus the final tearDown.
    m_thread.join();
}

QString SipStack::start(const SipAccount &account)
{
    // A second start while the thread runs does nothing and reports success.
    if (m_thread.joinable())
        return {};
    std::call_once(libreOnce, [] { libre_init(); });
    m_worker = std::make_unique<Worker>();
    m_worker->owner = this;
    m_worker->account = account;
    std::future<QString> ready = m_worker->ready.get_future();
    m_thread = std::thread([w = m_worker.get()] { w->run(); });
    // Blocks until setUp has finished on the new thread.
    const QString error = ready.get();
    if (!error.isEmpty()) {
        m_thread.join();
        // The failed thread has already ended; dropping the worker lets a later start() try again.
        m_worker.reset();
    }
    return error;
}

void SipStack::addListener(SipCallEvents *events)
{
    std::lock_guard lock(m_listenersMutex);
    // Lines register their listener so tell() and the close paths emit to it only while it exists.
    m_listeners.insert(events);
}

void SipStack::removeListener(SipCallEvents *events)
{
    std::lock_guard lock(m_listenersMutex);
    m_listeners.erase(events);
}

void SipStack::send(int id, void *data)
{
    // With no worker or queue, or when the push fails, the command is freed here since nobody else
    // will.
    if (!m_worker || !m_worker->mq || mqueue_push(m_worker->mq, id, data) != 0)
        delete static_cast<Command *>(data);
}

void SipStack::dial(
    int call, const QString &requestUri, SipCallEvents *events, const QString &callerId, const QString &callerName)
{
    send(cmdDial, new Command {call, requestUri.toUtf8(), {}, events, callerId.toUtf8(), callerName.toUtf8()});
}

void SipStack::hangUp(int call)
{
    send(cmdHangUp, new Command {call, {}, {}, nullptr});
}

void SipStack::play(int call, std::vector<int16_t> samples)
{
    send(cmdPlay, new Command {call, {}, std::move(samples), nullptr});
}

void SipStack::stopPlay(int call)
{
    send(cmdStopPlay, new Command {call, {}, {}, nullptr});
}
