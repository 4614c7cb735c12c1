/*
 * Turns a decoded PKCS#12 structure into certificates paired with their private keys, within the
 * given limits. Read checks the declared MAC iteration count, CollectBags opens the content infos
 * and sorts out the useful bags, and DecodeKey and MatchingKey then produce the keys and the
 * pairs. One KdfBudget spans the walk, and the order matters: each encryption is charged from its
 * declared parameters before anything derives a key for it. The MAC value itself is compared in
 * Pkcs12Mac::Verifies.
 */
#include "pkcs12_contents.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "pkcs12_mac.hpp"

namespace Zentravo::Kovra::Core::Certificates {

using namespace Pkcs12Detail;
using Runtime::CryptographicException;

namespace {

// Stops at the largest 64-bit value, since signed overflow is undefined. It needs b to be zero or
// more, or the subtraction could overflow itself; Charge passes only counts of at least 1.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// The item must describe the same type that ParametersPtr holds, because the cast is unchecked. A
// missing parameter and one that does not decode both throw, so callers may dereference the result
// at once.
template <typename ParametersPtr>
ParametersPtr UnpackParameters(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  using Parameters = typename ParametersPtr::element_type;
  ParametersPtr unpacked(parameter != nullptr ? static_cast<Parameters*>(ASN1_TYPE_unpack_sequence(item, parameter))
                                              : nullptr);
  if (!unpacked) {
    throw CryptographicException::FromOpenSsl("Cannot read the key derivation parameters");
  }
  return unpacked;
}

// The iteration count a password-based encryption declares, read without deriving anything:
// PBES2 with PBKDF2, or the older PKCS#5 and PKCS#12 schemes. Other key derivation functions
// (scrypt) are refused, since these limits cannot bound them.
std::int64_t DeclaredKdfIterations(const X509_ALGOR* algorithm) {
  const ASN1_TYPE* parameter = algorithm->parameter;
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  // PBES2 nests its derivation: the outer parameters name a function, and that function's own
  // parameters hold the count. It is handled before the table lookup below because OpenSSL lists
  // PBES2 there too, and its parameters do not have the PBEPARAM form.
  if (nid == NID_pbes2) {
    const auto scheme = UnpackParameters<Pbe2ParamPtr>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
    if (scheme->keyfunc == nullptr || OBJ_obj2nid(scheme->keyfunc->algorithm) != NID_id_pbkdf2) {
      throw CryptographicException("Unsupported key derivation function in the PKCS#12 file.", -1);
    }
    const auto kdf = UnpackParameters<Pbkdf2ParamPtr>(ASN1_ITEM_rptr(PBKDF2PARAM), scheme->keyfunc->parameter);
    return ReadIterationCount(kdf->iter);
  }
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1) {
    return ReadIterationCount(UnpackParameters<PbeParamPtr>(ASN1_ITEM_rptr(PBEPARAM), parameter)->iter);
  }
  throw CryptographicException("Unsupported encryption algorithm in the PKCS#12 file.", -1);
}

// Adds up the key derivations of a file against IndividualKdfIterationLimit and
// TotalKdfIterationLimit.
class KdfBudget {
 public:
  // Only a reference to the limits is kept, so they must outlive the budget.
  explicit KdfBudget(const Pkcs12Limits& limits) : limits_(limits) {}

  // Accepts or refuses one derivation. With an individual limit of 600000 and a total limit of
  // 1000000, a first charge of 600000 passes; a second brings the total to 1200000 and throws. A
  // limit that is not set is skipped, but the checks for a positive count and for INT_MAX still
  // apply.
  void Charge(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) {
      throw CryptographicException("A PKCS#12 encryption has no algorithm.", -1);
    }
    const std::int64_t iterations = DeclaredKdfIterations(algorithm);
    if (iterations < 1) {
      throw CryptographicException("A PKCS#12 key derivation iteration count is not positive.", -1);
    }
    if (limits_.IndividualKdfIterationLimit && iterations > *limits_.IndividualKdfIterationLimit) {
      throw Pkcs12LimitException(fmt::format("a key derivation uses {} iterations, more than IndividualKdfIterationLimit ({}).",
                                             iterations, *limits_.IndividualKdfIterationLimit));
    }
    // The walk ends at the first excess, with later derivations not yet added, hence "at least" in
    // the message.
    total_ = SaturatingAdd(total_, iterations);
    if (limits_.TotalKdfIterationLimit && total_ > *limits_.TotalKdfIterationLimit) {
      throw Pkcs12LimitException(
          fmt::format("the key derivations use at least {} iterations in total, more than TotalKdfIterationLimit ({}).",
                      total_, *limits_.TotalKdfIterationLimit));
    }
    // OpenSSL derives with an int count; a larger one would silently shrink.
    if (iterations > INT_MAX) {
      throw CryptographicException("A PKCS#12 key derivation iteration count is too large.", -1);
    }
  }

 private:
  const Pkcs12Limits& limits_;
  std::int64_t total_ = 0;
};

// Counts first and compares afterwards: a limit of 3 admits three items and throws on the fourth,
// and a limit of 0 refuses the first. Without a limit the count just grows.
void CountOne(std::int64_t& count, const Pkcs12Limits::Limit& limit, std::string_view limitName,
              std::string_view what) {
  ++count;
  if (limit && count > *limit) {
    throw Pkcs12LimitException(fmt::format("the file holds more than {} {} ({}).", *limit, what, limitName));
  }
}

// The bags worth decoding, still undecoded; they point into the bag stacks kept beside them.
struct PendingBags {
  // Owns the memory that Keys and Certificates point into, so it must live until Read has decoded
  // them all. Moving a stack in here transfers ownership only; the bags keep their addresses.
  std::vector<SafeBagStackPtr> Stacks;
  std::vector<const PKCS12_SAFEBAG*> Keys;
  std::vector<const PKCS12_SAFEBAG*> Certificates;
};

// Gives null when the encrypted part is missing, which Charge turns into an exception before any
// attempt to decrypt.
const X509_ALGOR* EncryptedContentAlgorithm(const PKCS7* contentInfo) noexcept {
  const PKCS7_ENCRYPT* encrypted = contentInfo->d.encrypted;
  return encrypted != nullptr && encrypted->enc_data != nullptr ? encrypted->enc_data->algorithm : nullptr;
}

PendingBags CollectBags(const Pkcs12Info& info, const Pkcs12Password& password, const Pkcs12Limits& limits,
                        KdfBudget& budget) {
  STACK_OF(PKCS7)* const contents = info.Contents();
  const int contentCount = sk_PKCS7_num(contents);

  // First every encrypted content info, so that their derivations are bounded before the
  // first of them runs.
  for (int i = 0; i < contentCount; ++i) {
    const PKCS7* contentInfo = sk_PKCS7_value(contents, i);
    if (OBJ_obj2nid(contentInfo->type) == NID_pkcs7_encrypted) {
      budget.Charge(EncryptedContentAlgorithm(contentInfo));
    }
  }

  PendingBags pending;
  std::int64_t keyCount = 0;
  std::int64_t certificateCount = 0;
  for (int i = 0; i < contentCount; ++i) {
    PKCS7* contentInfo = sk_PKCS7_value(contents, i);
    SafeBagStackPtr bags;
    switch (OBJ_obj2nid(contentInfo->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(contentInfo));
        break;
      case NID_pkcs7_encrypted:
        // The derivation charged in the first pass runs here.
        bags.reset(PKCS12_unpack_p7encdata(contentInfo, password.Data(), password.Length()));
        break;
      // Content infos of other types are passed over without an error, and so are other bag kinds
      // further down, including nested safe contents.
      default:
        continue;
    }
    if (!bags) {
      throw CryptographicException::FromOpenSsl("Cannot read the PKCS#12 safe contents");
    }
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
          // An unencrypted key counts towards MaxKeys but costs no budget, as nothing is derived
          // for it.
          CountOne(keyCount, limits.MaxKeys, "MaxKeys", "private keys");
          pending.Keys.push_back(bag);
          break;
        case NID_pkcs8ShroudedKeyBag: {
          CountOne(keyCount, limits.MaxKeys, "MaxKeys", "private keys");
          const X509_ALGOR* algorithm = nullptr;
          X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
          // Adds to the same total as the encrypted content infos. The key stays encrypted until
          // DecodeKey, which Read calls only after CollectBags has returned, so all shrouded keys
          // are charged before the first is decrypted.
          budget.Charge(algorithm);
          pending.Keys.push_back(bag);
          break;
        }
        case NID_certBag:
          if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            CountOne(certificateCount, limits.MaxCertificates, "MaxCertificates", "certificates");
            pending.Certificates.push_back(bag);
          }
          break;
        default:
          break;
      }
    }
    pending.Stacks.push_back(std::move(bags));
  }
  return pending;
}

EvpPkeyPtr DecodeKey(const PKCS12_SAFEBAG* bag, const Pkcs12Password& password) {
  EvpPkeyPtr key;
  if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
    key.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
  } else {
    const PrivateKeyInfoPtr keyInfo(PKCS12_decrypt_skey(bag, password.Data(), password.Length()));
    if (!keyInfo) {
      throw CryptographicException::FromOpenSsl("Cannot decrypt a PKCS#12 private key");
    }
    key.reset(EVP_PKCS82PKEY(keyInfo.get()));
  }
  if (!key) {
    throw CryptographicException::FromOpenSsl("Cannot decode a PKCS#12 private key");
  }
  return key;
}

// A certificate belongs to the key whose public half it carries. Local key identifiers only
// claim that pairing; comparing the public keys is what makes it true, so they are not needed.
EvpPkeyPtr MatchingKey(const X509* certificate, const std::vector<EvpPkeyPtr>& keys) {
  const EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
  // A certificate whose public key OpenSSL cannot decode is returned without a private key instead
  // of failing the whole file.
  if (publicKey == nullptr) {
    return nullptr;
  }
  for (const auto& key : keys) {
    if (EVP_PKEY_eq(publicKey, key.get()) == 1) {
      // The vector keeps its own reference, so the returned pointer needs a second one; without it
      // the same key would be freed twice. This also lets several certificates share one key.
      if (EVP_PKEY_up_ref(key.get()) != 1) {
        throw CryptographicException::FromOpenSsl("Cannot reference a private key");
      }
      return EvpPkeyPtr(key.get());
    }
  }
  return nullptr;
}

}  // namespace

std::vector<Pkcs12Entry> Pkcs12Contents::Read(const Pkcs12Info& info, const Pkcs12Password& password,
                                              const Pkcs12Limits& limits) {
  // Only the password mode has a MAC, so the other modes have no count to compare.
  if (info.Mode() == Pkcs12IntegrityMode::Password && limits.MacIterationLimit) {
    const std::int64_t macIterations = Pkcs12Mac::Iterations(info);
    if (macIterations > *limits.MacIterationLimit) {
      throw Pkcs12LimitException(fmt::format("the MAC uses {} iterations, more than MacIterationLimit ({}).",
                                             macIterations, *limits.MacIterationLimit));
    }
  }

  KdfBudget budget(limits);
  const PendingBags pending = CollectBags(info, password, limits, budget);

  std::vector<EvpPkeyPtr> keys;
  keys.reserve(pending.Keys.size());
  // Keys are all decoded before any certificate is matched, since a certificate bag may precede
  // the bag of its key. A key that matches no certificate is released on return.
  for (const PKCS12_SAFEBAG* bag : pending.Keys) {
    keys.push_back(DecodeKey(bag, password));
  }

  std::vector<Pkcs12Entry> entries;
  entries.reserve(pending.Certificates.size());
  for (const PKCS12_SAFEBAG* bag : pending.Certificates) {
    X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
    if (!certificate) {
      throw CryptographicException::FromOpenSsl("Cannot decode a PKCS#12 certificate");
    }
    EvpPkeyPtr key = MatchingKey(certificate.get(), keys);
    entries.push_back(Pkcs12Entry{std::move(certificate), std::move(key)});
  }
  return entries;
}

}  // namespace Zentravo::Kovra::Core::Certificates
