'use strict';
// Broker answers of the signed order exchange, and helpers to check what the
// SDK sent: the order request, the sign request and its PKCS#7 signature.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const VALIDATE = 'POST /api/Sdk/Order/ValidateOrder';
const PLACE = 'POST /api/Sdk/Order/PlaceOrder';
const MODIFY_PRICE = 'POST /api/Sdk/Order/ModifyPrice';
const MODIFY_QUANTITY = 'POST /api/Sdk/Order/ModifyQuantity';
const ORDER_ENDPOINTS = [VALIDATE, PLACE, MODIFY_PRICE, MODIFY_QUANTITY];

// The text the broker hands back for signing: the placeholder twice, and
// characters beyond ASCII so that the UTF-16LE form matters.
const orderData = 'ORDER|{{idno}}|2330|B|1000|580|\u53f0\u7a4d\u96fb|{{idno}}|{{IDNO}}';

const placed = { orderDate: '2026/12/13', orderTime: '09:01:02.345', workDate: '2026/12/13', isPreOrder: false, orderNo: 'x0001' };
const modified = { orderDate: '2026/12/13', orderTime: '10:11:12.131' };

function orderRoutes({ validate = { body: { orderData } }, place = { body: placed },
  modifyPrice = { body: modified }, modifyQuantity = { body: modified } } = {}) {
  return { [VALIDATE]: validate, [PLACE]: place, [MODIFY_PRICE]: modifyPrice, [MODIFY_QUANTITY]: modifyQuantity };
}

// A complete order object as placeOrder takes it.
const order2330 = {
  marketType: 'Common', buySell: 'Buy', symbol: '2330', priceType: 'Limit', price: '580',
  quantity: 1000, timeInForce: 'ROD', orderType: 'Stock',
};

// An order record as getOrderResults returns it, every field present.
const record2330 = {
  workDate: '2026/12/13', orderDate: '2026/12/13', orderTime: '09:01:02.345', sysCode: 'A', orderNo: 'x0001',
  symbol: '2330', buySell: 'Buy', market: 'TAIEX', marketType: 'Common', priceType: 'Limit', timeInForce: 'ROD',
  orderType: 'Margin', orderPrice: 580.5, orgQty: 3000, filledQty: 1000, celQty: 1000, canCancel: true,
  errCode: '', errMsg: '', seqNo: '1', isPreOrder: false, preOrderNo: '', avgPrice: 580, chgTime: '', chgDate: '',
};

// The order endpoints among recorded requests, as "METHOD /path".
const orderCalls = (reqs) => reqs.map((r) => `${r.method} ${r.path}`).filter((k) => ORDER_ENDPOINTS.includes(k));

// The signed content and the raw RSA signature of a base64 DER signedData,
// located with `openssl asn1parse`, and whether `openssl dgst` verifies the
// signature over that content with the certificate's public key.
function verifyPkcs7(base64, certPem) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tellsar-pkcs7-'));
  try {
    const der = Buffer.from(base64, 'base64');
    const file = (name, data) => { const f = path.join(dir, name); if (data) fs.writeFileSync(f, data); return f; };
    const out = execFileSync('openssl', ['asn1parse', '-inform', 'DER', '-in', file('sig.der', der)], { encoding: 'utf8' });
    const octets = out.split('\n').filter((l) => l.includes('OCTET STRING'));
    const at = (line) => {
      const [, offset, hl, len] = line.match(/^\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)/);
      return der.subarray(Number(offset) + Number(hl), Number(offset) + Number(hl) + Number(len));
    };
    const content = at(octets[0]);
    const signature = at(octets[octets.length - 1]);
    execFileSync('openssl', ['x509', '-in', certPem, '-noout', '-pubkey', '-out', file('pub.pem')]);
    let verified;
    try {
      execFileSync('openssl', ['dgst', '-sha1', '-verify', file('pub.pem'), '-signature', file('sig.bin', signature),
        file('content.bin', content)], { encoding: 'utf8', stdio: 'pipe' });
      verified = true;
    } catch {
      verified = false;
    }
    return { content, verified };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = {
  VALIDATE, PLACE, MODIFY_PRICE, MODIFY_QUANTITY, orderData, placed, modified, orderRoutes,
  order2330, record2330, orderCalls, verifyPkcs7,
};
