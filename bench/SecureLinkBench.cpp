// Sealing and opening records, and the secure link's send path, beside AES-256-GCM called
// directly through OpenSSL's EVP interface on the same buffers. Each iteration times both,
// interleaved, and the counter "vs_openssl" is OpenSSL's time divided by ours (1.0: no overhead).

#include "base/ManualQueue.hpp"
#include "transport/link/RecordCipher.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/net/MemoryConnection.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

// AES-256-GCM with a context kept across calls, output into a buffer made once: the fastest
// use of the library, against which our paths are measured.
class RawGcm {
public:
    explicit RawGcm(const SymmetricKey& key, bool encrypting) : context_(EVP_CIPHER_CTX_new()), encrypting_(encrypting)
    {
        EVP_CipherInit_ex(context_, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce_, encrypting ? 1 : 0);
    }
    ~RawGcm() { EVP_CIPHER_CTX_free(context_); }

    void run(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::uint8_t* tag)
    {
        int n = 0;
        EVP_CipherInit_ex(context_, nullptr, nullptr, nullptr, nonce_, encrypting_ ? 1 : 0);
        EVP_CipherUpdate(context_, out, &n, in, static_cast<int>(length));
        if (!encrypting_) EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, 16, tag);
        EVP_CipherFinal_ex(context_, out + length, &n);
        if (encrypting_) EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, 16, tag);
    }

private:
    EVP_CIPHER_CTX* context_;
    bool encrypting_;
    std::uint8_t nonce_[12] = {};
};

SymmetricKey benchKey()
{
    SymmetricKey key;
    key.bytes.fill(0x42);
    return key;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Times `raw` and `ours` in turn on every iteration; the iteration's time is ours.
template <typename Raw, typename Ours>
void compare(benchmark::State& state, Raw raw, Ours ours)
{
    Clock::duration ourTotal{}, rawTotal{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        raw();
        auto t1 = Clock::now();
        ours();
        auto t2 = Clock::now();
        rawTotal += t1 - t0;
        ourTotal += t2 - t1;
        state.SetIterationTime(seconds(t2 - t1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["vs_openssl"] = seconds(rawTotal) / seconds(ourTotal);
}

void BM_RecordCipherSeal(benchmark::State& state)
{
    Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x17);
    Bytes out(plaintext.size() + 16);
    RecordCipher cipher(benchKey());
    RawGcm raw(benchKey(), true);
    compare(
        state,
        [&] {
            raw.run(plaintext.data(), plaintext.size(), out.data(), out.data() + plaintext.size());
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            Bytes record = cipher.sealRecord(plaintext);
            benchmark::DoNotOptimize(record.data());
        });
}
BENCHMARK(BM_RecordCipherSeal)->Arg(16 << 10)->Arg(1 << 20)->UseManualTime();

void BM_RecordCipherOpen(benchmark::State& state)
{
    Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x17);
    Bytes sealed = RecordCipher(benchKey()).seal(plaintext);
    Bytes out(plaintext.size() + 16);
    RawGcm raw(benchKey(), false);
    compare(
        state,
        [&] {
            raw.run(sealed.data(), plaintext.size(), out.data(), sealed.data() + plaintext.size());
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            // Each record opens under nonce 0 here, so every iteration takes a fresh cipher (the
            // link keeps one per direction); the cost of setting up its key is included.
            RecordCipher cipher(benchKey());
            Bytes opened = cipher.open(sealed);
            benchmark::DoNotOptimize(opened.data());
        });
}
BENCHMARK(BM_RecordCipherOpen)->Arg(16 << 10)->Arg(1 << 20)->UseManualTime();

// Hands sends to a memory connection during the handshake and drops them afterwards, so the
// send path is measured up to the connection and nothing piles up.
class DroppingConnection final : public Connection {
public:
    explicit DroppingConnection(std::shared_ptr<MemoryConnection> inner) : inner_(std::move(inner)) {}

    bool dropping = false;

    void setStateHandler(StateHandler handler) override { inner_->setStateHandler(std::move(handler)); }
    State state() const override { return inner_->state(); }
    void start(SerialQueue& queue) override { inner_->start(queue); }
    void cancel() override { inner_->cancel(); }
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override
    {
        inner_->receive(minimum, maximum, std::move(completion));
    }
    void send(Bytes content, SendCompletion completion) override
    {
        if (dropping) {
            benchmark::DoNotOptimize(content.data());
            return;
        }
        inner_->send(std::move(content), std::move(completion));
    }
    std::optional<Endpoint> remoteEndpoint() const override { return std::nullopt; }
    bool inputWaiting() const override { return inner_->inputWaiting(); }

private:
    std::shared_ptr<MemoryConnection> inner_;
};

void BM_SecureLinkSend(benchmark::State& state)
{
    ManualQueue queue;
    auto [a, b] = MemoryConnection::makePair();
    auto connection = std::make_shared<DroppingConnection>(a);
    auto server = SecureLink::make(connection, SecureLink::Role::server, queue, Ed25519PrivateKey());
    auto client = SecureLink::make(b, SecureLink::Role::client, queue, Ed25519PrivateKey());
    server->start();
    client->start();
    queue.runUntilIdle();
    if (!server->result()) {
        state.SkipWithError("handshake did not finish");
        return;
    }
    connection->dropping = true;

    Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x17);
    Bytes out(plaintext.size() + 16);
    RawGcm raw(server->result()->sendKey, true);
    compare(
        state,
        [&] {
            raw.run(plaintext.data(), plaintext.size(), out.data(), out.data() + plaintext.size());
            benchmark::DoNotOptimize(out.data());
        },
        [&] { server->send(plaintext, nullptr); });
}
BENCHMARK(BM_SecureLinkSend)->Arg(16 << 10)->Arg(1 << 20)->UseManualTime();

}  // namespace
