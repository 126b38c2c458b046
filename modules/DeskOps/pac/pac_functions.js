// The functions a proxy auto-configuration script may call. dnsResolve,
// myIpAddress and shExpMatch come from the evaluator.
function isPlainHostName(host) {
  return String(host).indexOf('.') < 0;
}

function dnsDomainIs(host, domain) {
  host = String(host);
  domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}

function localHostOrDomainIs(host, hostdom) {
  host = String(host);
  hostdom = String(hostdom);
  return host == hostdom || hostdom.lastIndexOf(host + '.', 0) == 0;
}

function isResolvable(host) {
  return dnsResolve(host) != null;
}

function dnsDomainLevels(host) {
  return String(host).split('.').length - 1;
}

function convert_addr(ipchars) {
  var bytes = String(ipchars).split('.');
  return ((bytes[0] & 0xff) << 24) | ((bytes[1] & 0xff) << 16) | ((bytes[2] & 0xff) << 8) | (bytes[3] & 0xff);
}

function isInNet(ipaddr, pattern, maskstr) {
  var parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(ipaddr);
  if (parts == null) {
    ipaddr = dnsResolve(ipaddr);
    if (ipaddr == null) return false;
  } else if (parts[1] > 255 || parts[2] > 255 || parts[3] > 255 || parts[4] > 255) {
    return false;
  }
  var mask = convert_addr(maskstr);
  return (convert_addr(ipaddr) & mask) == (convert_addr(pattern) & mask);
}

var __pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

// Splits off a trailing "GMT" argument.
function __pacArgs(list) {
  var args = Array.prototype.slice.call(list);
  var gmt = args.length > 0 && args[args.length - 1] == 'GMT';
  if (gmt) args.pop();
  return {args: args, gmt: gmt, now: new Date()};
}

// Inclusive range test that wraps when the start lies after the end.
function __pacWithin(value, low, high) {
  return low <= high ? (low <= value && value <= high) : (value >= low || value <= high);
}

function weekdayRange() {
  var a = __pacArgs(arguments);
  var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
  var first = __pacDays.indexOf(String(a.args[0]));
  var last = a.args.length > 1 ? __pacDays.indexOf(String(a.args[1])) : first;
  if (first < 0 || last < 0) return false;
  return __pacWithin(today, first, last);
}

function dateRange() {
  var a = __pacArgs(arguments);
  var n = a.now;
  var day = a.gmt ? n.getUTCDate() : n.getDate();
  var month = a.gmt ? n.getUTCMonth() : n.getMonth();
  var year = a.gmt ? n.getUTCFullYear() : n.getFullYear();
  // Each argument is a day (1-31), a month name or a year.
  var kinds = [];
  var values = [];
  for (var i = 0; i < a.args.length; i++) {
    var arg = a.args[i];
    var m = __pacMonths.indexOf(String(arg));
    if (m >= 0) { kinds.push('m'); values.push(m); continue; }
    var number = Number(arg);
    if (isNaN(number)) return false;
    kinds.push(number > 31 ? 'y' : 'd');
    values.push(number);
  }
  var pattern = kinds.join('');
  var current = {d: day, m: month, y: year};
  if (pattern.length == 1) return current[pattern] == values[0];
  var half = pattern.length / 2;
  var shape = pattern.substring(0, half);
  if (pattern.length % 2 != 0 || shape != pattern.substring(half)) return false;
  var weights = {d: 1, m: 100, y: 10000};
  function key(fields, offset) {
    var sum = 0;
    for (var j = 0; j < shape.length; j++) sum += fields(j, offset) * weights[shape.charAt(j)];
    return sum;
  }
  var now = key(function (j) { return current[shape.charAt(j)]; }, 0);
  var low = key(function (j) { return values[j]; }, 0);
  var high = key(function (j) { return values[half + j]; }, 0);
  if (shape.indexOf('y') >= 0) return low <= now && now <= high;
  return __pacWithin(now, low, high);
}

function timeRange() {
  var a = __pacArgs(arguments);
  var n = a.now;
  var seconds = (a.gmt ? n.getUTCHours() : n.getHours()) * 3600 + (a.gmt ? n.getUTCMinutes() : n.getMinutes()) * 60 +
                (a.gmt ? n.getUTCSeconds() : n.getSeconds());
  var v = a.args.map(Number);
  switch (v.length) {
    case 1: return Math.floor(seconds / 3600) == v[0];
    case 2: return __pacWithin(seconds, v[0] * 3600, v[1] * 3600 - 1);
    case 4: return __pacWithin(seconds, v[0] * 3600 + v[1] * 60, v[2] * 3600 + v[3] * 60 + 59);
    case 6: return __pacWithin(seconds, v[0] * 3600 + v[1] * 60 + v[2], v[3] * 3600 + v[4] * 60 + v[5]);
    default: return false;
  }
}

function alert(message) {}
