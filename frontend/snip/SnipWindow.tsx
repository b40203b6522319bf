export function SnipWindow() {
  return <div className="snip-root" />;
}
