#include "lines/sip/sipstack.h"

#include "audio/g711.h"
#include "lines/sip/siptlstrust.h"

#include <re.h>

#include <cstring>
#include <future>
#include <mutex>

namespace {

enum CommandId { cmdDial = 1, cmdHangUp, cmdPlay, cmdStopPlay, cmdQuit };

struct Command
{
    int call = 0;
    QByteArray text;
    std::vector<int16_t> samples;
};

constexpr int frameMs = 20;
constexpr int frameSamples = 160;
constexpr int televPayload = 101;
constexpr int quitGraceMs = 2000;

std::once_flag libreOnce;

QString plText(const pl &p)
{
    return QString::fromUtf8(p.p, int(p.l));
}

QString addressText(const sa *address)
{
    char text[64] = "";
    re_snprintf(text, sizeof text, "%J", address);
    return QString::fromLatin1(text);
}

QString errorText(int err)
{
    return err == ETIMEDOUT ? QString() : QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// Everything here runs on the libre thread, except the constructor and the promise read.
struct SipStack::Worker
{
    SipStack *owner = nullptr;
    SipAccount account;
    std::promise<QString> ready;

    mqueue *mq = nullptr;
    dnsc *dns = nullptr;
    tls *tlsContext = nullptr;
    SipTlsTrust tlsTrust;
    sip *stack = nullptr;
    // sip_close(stack, false) takes our reference; once its last transaction is over libre
    // revives the stack with one reference, ours again, and calls onExit.
    bool stackClosing = false;
    sipsess_sock *sock = nullptr;
    sipsess *sess = nullptr;
    sipreg *reg = nullptr;
    sdp_session *sdp = nullptr;
    sdp_media *media = nullptr;
    struct rtp_sock *rtp = nullptr;
    telev *tel = nullptr;
    sa laddr {};
    tmr quitTimer {};
    tmr playTimer {};

    int call = 0;
    bool established = false;
    bool closing = false;

    // RTP is taken only from where the far end's SDP says its media comes from; before any
    // SDP nothing is taken, and only an SDP without an address lets the first sender in.
    sa remote {};
    bool haveRemote = false;
    bool sdpSeen = false;
    uint64_t strayRtp = 0;
    G711::PayloadType txPayload = G711::pcmu;
    int rxTelevPayload = televPayload;
    int startedKey = -1;

    std::vector<int16_t> playSamples;
    size_t playPos = 0;
    uint64_t playStart = 0;
    uint64_t framesSent = 0;
    uint32_t timestamp = 0;
    int playCall = 0;

    void run();
    QString setUp();
    QString chooseLocalAddress();
    QString addTransport();
    QString setUpMedia();
    void startRegistration();
    void tearDown();

    void handle(int id, Command &cmd);
    void dial(int callId, const QByteArray &uri);
    void endSession(bool notify);
    void applySdp(const sip_msg *msg);
    void startPlay(int callId, std::vector<int16_t> samples);
    void stopPlay();
    void sendFrames();
    void receiveRtp(const rtp_header *hdr, mbuf *mb);
    void receiveKey(mbuf *mb);

    // libre callbacks
    static void onCommand(int id, void *data, void *arg);
    static void onExit(void *arg)
    {
        static_cast<Worker *>(arg)->stackClosing = false;
        re_cancel();
    }
    static void onQuitTimer(void *arg)
    {
        (void)arg;
        re_cancel();
    }
    static void onPlayTimer(void *arg) { static_cast<Worker *>(arg)->sendFrames(); }
    static void onIncoming(const sip_msg *msg, void *arg);
    static int onAuth(char **user, char **pass, const char *realm, void *arg);
    static void onProgress(const sip_msg *msg, void *arg);
    static int onAnswer(const sip_msg *msg, void *arg);
    static void onEstablished(const sip_msg *msg, void *arg);
    static void onClose(int err, const sip_msg *msg, void *arg);
    static void onRtp(const sa *src, const rtp_header *hdr, mbuf *mb, void *arg);
    bool fromFarEnd(const sa *src);
    void reportStrayRtp();
    QString failureText(int err);
    static void onRegistration(int err, const sip_msg *msg, void *arg);
    static void onTrace(
        bool tx, sip_transp tp, const sa *src, const sa *dst, const uint8_t *pkt, size_t len, void *arg);
};

void SipStack::Worker::run()
{
    re_thread_init();
    const QString error = setUp();
    if (!error.isEmpty()) {
        tearDown();
        ready.set_value(error);
        re_thread_close();
        return;
    }
    ready.set_value(QString());
    re_main(nullptr);
    tearDown();
    re_thread_close();
}

QString SipStack::Worker::setUp()
{
    int err = mqueue_alloc(&mq, onCommand, this);
    if (err)
        return QStringLiteral("Cannot start the SIP thread: %1").arg(errorText(err));
    // Name servers are only needed for host names; a numeric peer works without them.
    char domain[64] = "";
    sa servers[4];
    uint32_t serverCount = 4;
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
    if (QString e = setUpMedia(); !e.isEmpty())
        return e;
    owner->m_rtpPort = sa_port(rtp_local(rtp));
    sa local {};
    if (account.transport == SipAccount::Transport::Udp
        && sip_transp_laddr(stack, &local, SIP_TRANSP_UDP, nullptr) == 0)
        owner->m_sipPort = sa_port(&local);
    startRegistration();
    return {};
}

QString SipStack::Worker::chooseLocalAddress()
{
    // A peer on this machine is reached over loopback; anything else from the address the
    // system would send from.
    const QByteArray host = account.targetHost().toUtf8();
    sa target {};
    if (sa_set_str(&target, host.constData(), 0) == 0 && sa_is_loopback(&target))
        return sa_set_str(&laddr, "127.0.0.1", 0) == 0 ? QString() : QStringLiteral("No loopback address");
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

QString SipStack::Worker::setUpMedia()
{
    int err = rtp_listen(&rtp, IPPROTO_UDP, &laddr, 16384, 32767, false, onRtp, nullptr, this);
    if (!err)
        err = sdp_session_alloc(&sdp, &laddr);
    if (!err)
        err = sdp_media_add(&media, sdp, sdp_media_audio, sa_port(rtp_local(rtp)), sdp_proto_rtpavp);
    if (!err)
        err = sdp_format_add(nullptr, media, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(nullptr, media, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr, false, nullptr);
    if (!err)
        err = sdp_format_add(
            nullptr, media, false, "101", telev_rtpfmt, 8000, 1, nullptr, nullptr, nullptr, false, "0-15");
    if (!err)
        err = telev_alloc(&tel, TELEV_PTIME);
    return err ? QStringLiteral("Cannot open the RTP audio socket: %1").arg(errorText(err)) : QString();
}

void SipStack::Worker::startRegistration()
{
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

void SipStack::Worker::tearDown()
{
    tmr_cancel(&quitTimer);
    tmr_cancel(&playTimer);
    sess = static_cast<sipsess *>(mem_deref(sess));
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
    rtp = static_cast<struct rtp_sock *>(mem_deref(rtp));
    sdp = static_cast<sdp_session *>(mem_deref(sdp));
    tel = static_cast<telev *>(mem_deref(tel));
    tlsContext = static_cast<tls *>(mem_deref(tlsContext));
    dns = static_cast<dnsc *>(mem_deref(dns));
    mq = static_cast<mqueue *>(mem_deref(mq));
}

void SipStack::Worker::onCommand(int id, void *data, void *arg)
{
    std::unique_ptr<Command> cmd(static_cast<Command *>(data));
    static_cast<Worker *>(arg)->handle(id, *cmd);
}

void SipStack::Worker::handle(int id, Command &cmd)
{
    switch (id) {
    case cmdDial:
        dial(cmd.call, cmd.text);
        break;
    case cmdHangUp:
        if (cmd.call == call)
            endSession(true);
        break;
    case cmdPlay:
        if (cmd.call == call)
            startPlay(cmd.call, std::move(cmd.samples));
        break;
    case cmdStopPlay:
        if (cmd.call == call)
            stopPlay();
        break;
    case cmdQuit:
        closing = true;
        endSession(false);
        reg = static_cast<sipreg *>(mem_deref(reg));
        sock = static_cast<sipsess_sock *>(mem_deref(sock));
        // Let a BYE or CANCEL in flight finish, but never hold the program up for long.
        tmr_start(&quitTimer, quitGraceMs, onQuitTimer, this);
        if (stack) {
            stackClosing = true;
            sip_close(stack, false);
        } else {
            re_cancel();
        }
        break;
    }
}

void SipStack::Worker::dial(int callId, const QByteArray &uri)
{
    endSession(false);
    call = callId;
    established = false;
    haveRemote = false;
    sdpSeen = false;
    strayRtp = 0;
    tlsTrust.takeRefusal();
    startedKey = -1;
    txPayload = G711::pcmu;
    rxTelevPayload = televPayload;
    timestamp = 0;

    const QByteArray cuser = (account.user.isEmpty() ? QStringLiteral("voralin") : account.user).toUtf8();
    QByteArray from;
    if (!account.registrar.isEmpty() && !account.user.isEmpty())
        from
            = QStringLiteral("sip:%1@%2").arg(account.user, account.registrar.section(QLatin1Char(':'), 0, 0)).toUtf8();
    else
        from = QStringLiteral("sip:%1@%2").arg(QString::fromUtf8(cuser), account.targetHost()).toUtf8();
    QByteArray route
        = account.registrar.isEmpty() ? QByteArray() : (account.registrarUri() + QStringLiteral(";lr")).toUtf8();
    const char *routes[] = {route.constData()};

    mbuf *offer = nullptr;
    int err = sdp_encode(&offer, sdp, true);
    if (!err)
        err = sipsess_connect(&sess, sock, uri.constData(), nullptr, from.constData(), cuser.constData(),
            route.isEmpty() ? nullptr : routes, route.isEmpty() ? 0 : 1, "application/sdp", offer, onAuth, this, false,
            nullptr, onAnswer, onProgress, onEstablished, nullptr, nullptr, onClose, this, nullptr);
    mem_deref(offer);
    if (err) {
        sess = nullptr;
        emit owner->closed(callId, 0, QString(), QStringLiteral("INVITE not sent: %1").arg(errorText(err)), false);
    }
}

void SipStack::Worker::endSession(bool notify)
{
    stopPlay();
    if (!sess)
        return;
    reportStrayRtp();
    // Dropping the session sends CANCEL while it rings and BYE once it is answered.
    sess = static_cast<sipsess *>(mem_deref(sess));
    if (notify)
        emit owner->closed(call, 0, QString(), QString(), false);
}

void SipStack::Worker::applySdp(const sip_msg *msg)
{
    if (!msg || !mbuf_get_left(msg->mb) || !msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
        return;
    if (sdp_decode(sdp, msg->mb, false) != 0) {
        emit owner->trace(QStringLiteral("Unreadable SDP in %1 %2").arg(msg->scode).arg(plText(msg->reason)));
        return;
    }
    sdpSeen = true;
    const sa *addr = sdp_media_raddr(media);
    if (addr && sa_isset(addr, SA_ALL)) {
        remote = *addr;
        haveRemote = true;
    }
    if (const sdp_format *fmt = sdp_media_rformat(media, nullptr))
        txPayload = fmt->pt == G711::pcma ? G711::pcma : G711::pcmu;
    if (const sdp_format *fmt = sdp_media_rformat(media, telev_rtpfmt))
        rxTelevPayload = fmt->pt;
}

void SipStack::Worker::onIncoming(const sip_msg *msg, void *arg)
{
    // A dialer takes no calls.
    auto *self = static_cast<Worker *>(arg);
    sip_treply(nullptr, self->stack, msg, 603, "Decline");
}

int SipStack::Worker::onAuth(char **user, char **pass, const char *realm, void *arg)
{
    (void)realm;
    auto *self = static_cast<Worker *>(arg);
    if (self->account.password.isEmpty())
        return EAUTH;
    int err = str_dup(user, self->account.authName().toUtf8().constData());
    err |= str_dup(pass, self->account.password.toUtf8().constData());
    return err;
}

void SipStack::Worker::onProgress(const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
    self->applySdp(msg);
    emit self->owner->progress(self->call, msg->scode, plText(msg->reason), self->haveRemote);
}

int SipStack::Worker::onAnswer(const sip_msg *msg, void *arg)
{
    static_cast<Worker *>(arg)->applySdp(msg);
    return 0;
}

void SipStack::Worker::onEstablished(const sip_msg *msg, void *arg)
{
    (void)msg;
    auto *self = static_cast<Worker *>(arg);
    self->established = true;
    emit self->owner->answered(self->call);
}

void SipStack::Worker::onClose(int err, const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
    self->stopPlay();
    const bool byPeer = self->established && err == ECONNRESET;
    const int code = msg && !msg->req ? msg->scode : 0;
    const QString reason = msg && !msg->req ? plText(msg->reason) : QString();
    QString error = byPeer ? QStringLiteral("The far end hung up") : (err ? self->failureText(err) : QString());
    self->reportStrayRtp();
    self->sess = static_cast<sipsess *>(mem_deref(self->sess));
    emit self->owner->closed(self->call, code, reason, error, byPeer);
}

void SipStack::Worker::onRtp(const sa *src, const rtp_header *hdr, mbuf *mb, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
    if (!self->sess || !self->fromFarEnd(src))
        return;
    self->receiveRtp(hdr, mb);
}

bool SipStack::Worker::fromFarEnd(const sa *src)
{
    if (sdpSeen && !haveRemote) {
        remote = *src; // symmetric RTP when the answer carried no usable address
        haveRemote = true;
    }
    if (haveRemote && sa_cmp(src, &remote, SA_ALL))
        return true;
    // Anyone can send to our port: a stranger's tones or keys must not become the call's.
    if (strayRtp++ == 0)
        emit owner->trace(QStringLiteral("RTP from %1 dropped: not the far end's media address").arg(addressText(src)));
    return false;
}

void SipStack::Worker::reportStrayRtp()
{
    if (strayRtp)
        emit owner->trace(QStringLiteral("%1 RTP packets from other sources dropped").arg(strayRtp));
    strayRtp = 0;
}

QString SipStack::Worker::failureText(int err)
{
    const QString refusal = tlsTrust.takeRefusal();
    return refusal.isEmpty() ? errorText(err) : refusal;
}

void SipStack::Worker::receiveRtp(const rtp_header *hdr, mbuf *mb)
{
    if (hdr->pt == rxTelevPayload || hdr->pt == televPayload) {
        receiveKey(mb);
        return;
    }
    if (hdr->pt != G711::pcmu && hdr->pt != G711::pcma)
        return; // comfort noise and codecs we did not offer
    const auto pt = G711::PayloadType(hdr->pt);
    const size_t n = mbuf_get_left(mb);
    QByteArray pcm(int(n * sizeof(int16_t)), Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    const uint8_t *in = mbuf_buf(mb);
    for (size_t i = 0; i < n; ++i)
        out[i] = G711::decode(pt, in[i]);
    emit owner->audio(call, pcm);
}

void SipStack::Worker::receiveKey(mbuf *mb)
{
    int event = -1;
    bool end = false;
    if (telev_recv(tel, mb, &event, &end) != 0)
        return;
    // One key per press: at its first packet, or at its end if the start was lost.
    const bool report = !end || startedKey != event;
    startedKey = end ? -1 : event;
    const int key = telev_code2digit(event);
    if (report && key > 0)
        emit owner->keyEvent(call, key);
}

void SipStack::Worker::startPlay(int callId, std::vector<int16_t> samples)
{
    stopPlay();
    playCall = callId;
    playSamples = std::move(samples);
    playPos = 0;
    framesSent = 0;
    playStart = tmr_jiffies();
    sendFrames();
}

void SipStack::Worker::stopPlay()
{
    tmr_cancel(&playTimer);
    playSamples.clear();
    playPos = 0;
}

void SipStack::Worker::sendFrames()
{
    // Frames are due by the wall clock since the start, so timer jitter never adds up.
    const uint64_t due = (tmr_jiffies() - playStart) / frameMs + 1;
    while (framesSent < due && playPos < playSamples.size()) {
        mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + frameSamples);
        if (!mb)
            break;
        mb->pos = mb->end = RTP_HEADER_SIZE;
        for (int i = 0; i < frameSamples; ++i) {
            const int16_t s = playPos < playSamples.size() ? playSamples[playPos] : 0;
            ++playPos;
            mbuf_write_u8(mb, G711::encode(txPayload, s));
        }
        mb->pos = RTP_HEADER_SIZE;
        if (haveRemote)
            rtp_send(rtp, &remote, false, framesSent == 0, txPayload, timestamp, mb);
        mem_deref(mb);
        timestamp += frameSamples;
        ++framesSent;
    }
    if (playPos >= playSamples.size()) {
        stopPlay();
        emit owner->playDone(playCall);
        return;
    }
    const uint64_t next = playStart + (framesSent)*frameMs;
    const uint64_t now = tmr_jiffies();
    tmr_start(&playTimer, next > now ? next - now : 0, onPlayTimer, this);
}

void SipStack::Worker::onRegistration(int err, const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Worker *>(arg);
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
    if (!firstLine.trimmed().isEmpty())
        emit self->owner->trace((tx ? QStringLiteral("> ") : QStringLiteral("< ")) + QString::fromUtf8(firstLine));
}

SipStack::SipStack(QObject *parent)
    : QObject(parent)
{}

SipStack::~SipStack()
{
    if (!m_thread.joinable())
        return;
    send(cmdQuit, new Command);
    m_thread.join();
}

QString SipStack::start(const SipAccount &account)
{
    if (m_thread.joinable())
        return {};
    std::call_once(libreOnce, [] { libre_init(); });
    m_worker = std::make_unique<Worker>();
    m_worker->owner = this;
    m_worker->account = account;
    std::future<QString> ready = m_worker->ready.get_future();
    m_thread = std::thread([w = m_worker.get()] { w->run(); });
    const QString error = ready.get();
    if (!error.isEmpty()) {
        m_thread.join();
        m_worker.reset();
    }
    return error;
}

void SipStack::send(int id, void *data)
{
    if (!m_worker || !m_worker->mq || mqueue_push(m_worker->mq, id, data) != 0)
        delete static_cast<Command *>(data);
}

void SipStack::dial(int call, const QString &requestUri)
{
    send(cmdDial, new Command {call, requestUri.toUtf8(), {}});
}

void SipStack::hangUp(int call)
{
    send(cmdHangUp, new Command {call, {}, {}});
}

void SipStack::play(int call, std::vector<int16_t> samples)
{
    send(cmdPlay, new Command {call, {}, std::move(samples)});
}

void SipStack::stopPlay(int call)
{
    send(cmdStopPlay, new Command {call, {}, {}});
}
